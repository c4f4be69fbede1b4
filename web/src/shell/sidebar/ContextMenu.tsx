import { For, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { rectOf, registerDialogRect } from "../../ui/dialogRects";

export interface MenuItem {
  label: string;
  danger?: boolean;
  run(): void;
}

/**
 * A small menu at the pointer. Its rectangle is registered while it is open, so a floating sidebar
 * stays open while the pointer is over it.
 */
export function ContextMenu(props: { x: number; y: number; items: MenuItem[]; onClose(): void; label?: string }) {
  let menu!: HTMLDivElement;
  onMount(() => {
    const unregister = registerDialogRect(rectOf(menu));
    const onDown = (event: PointerEvent) => {
      if (!menu.contains(event.target as Node)) props.onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") props.onClose();
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey);
    menu.querySelector<HTMLButtonElement>("button")?.focus();
    onCleanup(() => {
      unregister();
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey);
    });
  });
  return (
    <Portal mount={document.body}>
      <div
        ref={menu}
        class="vask-sidebar-menu"
        role="menu"
        aria-label={props.label}
        style={{ left: `${props.x}px`, top: `${props.y}px` }}
      >
        <For each={props.items}>
          {(item) => (
            <button
              type="button"
              role="menuitem"
              class="vask-sidebar-menu-item"
              classList={{ "vask-sidebar-menu-item--danger": item.danger }}
              onClick={() => {
                props.onClose();
                item.run();
              }}
            >
              {item.label}
            </button>
          )}
        </For>
      </div>
    </Portal>
  );
}
