import { PopupMenu } from "../../ui/PopupMenu";

export interface MenuItem {
  label: string;
  danger?: boolean;
  run(): void;
}

/** A small menu at the pointer over the sidebar; its first item takes the focus. */
export function ContextMenu(props: { x: number; y: number; items: MenuItem[]; onClose(): void; label?: string }) {
  return (
    <PopupMenu
      x={props.x}
      y={props.y}
      label={props.label}
      focusFirst
      classes={{ menu: "vask-sidebar-menu", item: "vask-sidebar-menu-item", danger: "vask-sidebar-menu-item--danger" }}
      items={props.items}
      onClose={props.onClose}
    />
  );
}
