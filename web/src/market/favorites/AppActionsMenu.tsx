import { PopupMenu } from "../../ui/PopupMenu";
import "./favorites.css";
import type { AppMenuAction, AppMenuItem } from "./appActionsMenu";

/** The per-app actions menu at the pointer. */
export function AppActionsMenu(props: {
  x: number;
  y: number;
  label: string;
  items: AppMenuItem[];
  onPick: (action: AppMenuAction) => void;
  onClose: () => void;
}) {
  return (
    <PopupMenu
      x={props.x}
      y={props.y}
      label={props.label}
      classes={{
        menu: "vask-app-actions-menu",
        item: "vask-app-actions-item",
        danger: "vask-app-actions-item--danger",
      }}
      items={props.items.map((item) => ({ ...item, run: () => props.onPick(item.action) }))}
      onClose={props.onClose}
    />
  );
}
