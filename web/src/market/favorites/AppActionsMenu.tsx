import { For, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { menuPosition } from "../../apppane/TabMenu";
import { rectOf, registerDialogRect } from "../../ui/dialogRects";
import type { AppMenuAction, AppMenuItem } from "./appActionsMenu";

// The per-app actions menu at the pointer. It stays hidden until measured, so it never shows at a
// place it is about to leave; an outside press, Escape or any scroll closes it.

export function AppActionsMenu(props: {
  x: number;
  y: number;
  label: string;
  items: AppMenuItem[];
  onPick: (action: AppMenuAction) => void;
  onClose: () => void;
}) {
  let menu!: HTMLDivElement;
  const [placed, setPlaced] = createSignal<{ left: number; top: number } | undefined>();

  onMount(() => {
    const rect = menu.getBoundingClientRect();
    const zoom = Number.parseFloat(getComputedStyle(menu).zoom || "1");
    setPlaced(
      menuPosition(
        { x: props.x, y: props.y },
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
        zoom,
      ),
    );
    // Registered while shown, so the floating sidebar stays open while the pointer is over it.
    const unregister = registerDialogRect(rectOf(menu));
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      props.onClose();
    };
    const onOutside = (e: Event) => !menu.contains(e.target as Node) && props.onClose();
    const onScroll = () => props.onClose();
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onOutside, true);
    window.addEventListener("scroll", onScroll, true);
    onCleanup(() => {
      unregister();
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onOutside, true);
      window.removeEventListener("scroll", onScroll, true);
    });
  });

  return (
    <Portal mount={document.body}>
      <div
        ref={menu}
        class="vask-app-actions-menu"
        role="menu"
        aria-label={props.label}
        style={{
          position: "fixed",
          "z-index": 10040,
          left: `${placed()?.left ?? 0}px`,
          top: `${placed()?.top ?? 0}px`,
          visibility: placed() ? "visible" : "hidden",
        }}
        onContextMenu={(e) => e.preventDefault()}
      >
        <For each={props.items}>
          {(item) => (
            <button
              type="button"
              role="menuitem"
              class={`vask-app-actions-item${item.danger ? " vask-app-actions-item--danger" : ""}`}
              data-action={item.action}
              onClick={() => {
                props.onClose();
                props.onPick(item.action);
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
