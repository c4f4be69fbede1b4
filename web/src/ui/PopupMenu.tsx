import { For, createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { rectOf, registerDialogRect } from "./dialogRects";

// A small menu at a point (usually the pointer of a right click), drawn in the body. It stays hidden
// until measured, so it never shows at a place it is about to leave, and is kept 8 px inside the
// window. An outside press, Escape or any scroll closes it; the Escape is answered here and goes no
// further, so a dialog or floating sidebar beneath stays open. Its rectangle is registered while it
// is shown, so a floating sidebar stays open while the pointer is over it.

/** The zoom CSS sets on an element, 1 when it sets none or one that is not a positive number. */
export function zoomOf(element: Element): number {
  const zoom = Number.parseFloat(getComputedStyle(element).zoom || "1");
  return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
}

/** Where a menu goes: inside the viewport with an 8 px margin, in the menu's own zoomed pixels. */
export function menuPosition(
  at: { x: number; y: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  zoom: number,
): { left: number; top: number } {
  const z = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  const place = (p: number, extent: number, room: number) => Math.min(Math.max(8, p), Math.max(8, room - extent - 8));
  return { left: place(at.x, size.width, viewport.width) / z, top: place(at.y, size.height, viewport.height) / z };
}

export type PopupMenuItem =
  | { kind: "separator" }
  | {
      kind?: "item";
      label: string;
      /** Shown as the button's data-action, for callers and tests that pick an item by it. */
      action?: string;
      danger?: boolean;
      disabled?: boolean;
      run(): void;
    };

export interface PopupMenuClasses {
  menu: string;
  item: string;
  /** Added to a dangerous item's class. */
  danger: string;
  separator?: string;
}

export function PopupMenu(props: {
  x: number;
  y: number;
  items: readonly PopupMenuItem[];
  classes: PopupMenuClasses;
  label?: string;
  /** Moves the focus to the first item once the menu is placed. */
  focusFirst?: boolean;
  onClose(): void;
}) {
  let menu!: HTMLDivElement;
  const [placed, setPlaced] = createSignal<{ left: number; top: number }>();

  // Made before the placement below, so that it is already watching when the placement comes and
  // runs again only after the placement is drawn: the rectangle it reads is the one on screen, and
  // the menu it focuses is visible.
  createEffect(() => {
    if (!placed()) return;
    onCleanup(registerDialogRect(rectOf(menu)));
    if (props.focusFirst) menu.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
  });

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
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    const onOutside = (event: Event) => !menu.contains(event.target as Node) && close();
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
        class={props.classes.menu}
        role="menu"
        aria-label={props.label}
        style={{
          position: "fixed",
          left: `${placed()?.left ?? 0}px`,
          top: `${placed()?.top ?? 0}px`,
          visibility: placed() ? "visible" : "hidden",
        }}
        onContextMenu={(event) => event.preventDefault()}
      >
        <For each={props.items}>
          {(item) =>
            item.kind === "separator" ? (
              <div class={props.classes.separator} role="separator" />
            ) : (
              <button
                type="button"
                role="menuitem"
                class={item.danger ? `${props.classes.item} ${props.classes.danger}` : props.classes.item}
                data-action={item.action}
                disabled={item.disabled}
                onClick={() => {
                  props.onClose();
                  item.run();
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
