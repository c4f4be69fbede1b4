import { PopupMenu } from "../../ui/PopupMenu";
import type { AppsMenuAction, AppsMenuItem } from "./appsMenu";

/** A card's context menu. Choosing an item closes the menu before the item runs. */
export function AppsContextMenu(props: {
  x: number;
  y: number;
  items: AppsMenuItem[];
  onChoose: (action: AppsMenuAction) => void;
  onClose: () => void;
}) {
  return (
    <PopupMenu
      x={props.x}
      y={props.y}
      classes={{ menu: "apps-ctx-menu", item: "apps-ctx-item", danger: "is-danger", separator: "apps-ctx-sep" }}
      items={props.items.map((item) =>
        item.kind === "separator" ? item : { ...item, run: () => props.onChoose(item.action) },
      )}
      onClose={props.onClose}
    />
  );
}
