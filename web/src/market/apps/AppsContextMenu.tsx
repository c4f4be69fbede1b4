import { For, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { menuPosition } from "../../apppane/TabMenu";
import { type AppsMenuAction, type AppsMenuItem, zoomOf } from "./appsMenu";

// A card's context menu: in the body, kept inside the window with an 8 px margin, closed by a click
// outside, Escape or any scroll. Choosing an item closes the menu before the item runs.

export function AppsContextMenu(props: {
  x: number;
  y: number;
  items: AppsMenuItem[];
  onChoose: (action: AppsMenuAction) => void;
  onClose: () => void;
}) {
  let menu!: HTMLDivElement;
  const [placed, setPlaced] = createSignal<{ left: number; top: number }>();
  onMount(() => {
    const rect = menu.getBoundingClientRect();
    setPlaced(
      menuPosition(
        { x: props.x, y: props.y },
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
        zoomOf(menu),
      ),
    );
    const close = () => props.onClose();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    };
    const onOutside = (e: Event) => !menu.contains(e.target as Node) && close();
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onOutside, true);
    window.addEventListener("scroll", close, true);
    onCleanup(() => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onOutside, true);
      window.removeEventListener("scroll", close, true);
    });
  });
  return (
    <Portal mount={document.body}>
      <div
        ref={menu}
        class="apps-ctx-menu"
        role="menu"
        style={{
          position: "fixed",
          left: `${placed()?.left ?? props.x}px`,
          top: `${placed()?.top ?? props.y}px`,
          visibility: placed() ? "visible" : "hidden",
        }}
      >
        <For each={props.items}>
          {(item) =>
            item.kind === "separator" ? (
              <div class="apps-ctx-sep" role="separator" />
            ) : (
              <button
                type="button"
                role="menuitem"
                classList={{ "apps-ctx-item": true, "is-danger": !!item.danger }}
                data-action={item.action}
                disabled={item.disabled}
                onClick={() => {
                  props.onClose();
                  props.onChoose(item.action);
                }}
              >
                {item.label}
              </button>
            )
          }
        </For>
      </div>
    </Portal>
  );
}
