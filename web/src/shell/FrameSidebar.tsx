import { type JSX, Show, createEffect, on, onCleanup, onMount } from "solid-js";
import { t } from "../i18n";
import { systemClock } from "../shared/clock";
import { dialogRectUnion, pointInRect } from "../ui/dialogRects";
import { trapTab } from "./focusTrap";
import { listenSwipes } from "./gestures";
import { EDGE_STRIP_PX, type SidebarController } from "./sidebarLayout";

// Where a press does not close the floating sidebar: the menu button that toggles it, and the
// menus and dialogs that may have opened from it.
const KEEPS_FLOATING_OPEN =
  '.vask-window-chrome-agent-toggle, [role="menu"], [role="dialog"], [role="alertdialog"], .vask-dropdown-panel, .vask-dialog-overlay';
const NO_EDGE_DRAG =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="menu"], [role="dialog"]';
const EDGE_DRAG_TRIGGER_PX = 10;

const previewFullscreen = () => document.body.classList.contains("vask-preview-fullscreen");

export interface FrameSidebarProps {
  controller: SidebarController;
  children: JSX.Element;
}

/** The sidebar in whichever form the window shows it, with the floating form's edge behaviour. */
export function FrameSidebar(props: FrameSidebarProps) {
  const c = props.controller;
  let aside!: HTMLElement;
  let strip: HTMLDivElement | undefined;
  let focusBefore: HTMLElement | null = null;

  const hidden = () => !c.shown();
  const drawer = () => c.mode() === "drawer";

  // The drawer is modal: it takes focus as it opens and gives it back as it closes.
  createEffect(
    on(c.drawerOpen, (open, wasOpen) => {
      if (open) {
        focusBefore = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        queueMicrotask(() => {
          if (!aside.contains(document.activeElement)) aside.focus({ preventScroll: true });
        });
      } else if (wasOpen) {
        const target = focusBefore;
        focusBefore = null;
        if (target?.isConnected) target.focus({ preventScroll: true });
      }
    }),
  );

  // A drawer left open while the window widened does not come back on its own when it narrows.
  createEffect(on(c.mode, (mode) => mode !== "drawer" && c.closeDrawer(), { defer: true }));

  onMount(() => {
    let pointerInside = false;
    let drag: { x: number; y: number; floating: boolean; docked: boolean; triggered: boolean } | null = null;
    const inRects = (x: number, y: number) => pointInRect(x, y, dialogRectUnion());

    const onPointerMove = (e: PointerEvent) => {
      if (previewFullscreen()) return;
      if (c.edgeMayOpen(e.clientX, e.buttons)) c.openFloating();
      if (!c.floatingOpen() || drag) return;
      pointerInside =
        aside.contains(e.target as Node) || pointInRect(e.clientX, e.clientY, aside.getBoundingClientRect());
      if (pointerInside || inRects(e.clientX, e.clientY)) c.cancelClose();
      else c.scheduleClose(() => pointerInside || drag !== null);
    };
    const onPointerDown = (e: PointerEvent) => {
      if (!c.floatingOpen()) return;
      const target = e.target as Element | null;
      if (aside.contains(target) || target?.closest?.(KEEPS_FLOATING_OPEN)) return;
      c.closeFloating("pointer");
    };
    const onKey = (e: KeyboardEvent) => {
      // An Escape a dialog over the sidebar already answered closes only that dialog.
      if (e.key === "Escape" && !e.defaultPrevented && (c.drawerOpen() || c.floatingOpen())) {
        if (document.querySelector('[role="dialog"][aria-modal="true"]:not(#vask-agent-sidebar)')) return;
        c.closeDrawer();
        c.closeFloating();
        if (drag) {
          restoreDrag();
        }
      }
    };
    const restoreDrag = () => {
      if (!drag) return;
      if (drag.floating) c.openFloating();
      else c.closeFloating();
      drag = null;
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.button !== 0 || previewFullscreen() || c.mode() === "drawer") return;
      const target = e.target as Element | null;
      const onSidebar = aside.contains(target) || (strip && strip.contains(target));
      if (!onSidebar || target?.closest?.(NO_EDGE_DRAG)) return;
      drag = { x: e.clientX, y: e.clientY, floating: c.floatingOpen(), docked: c.docked(), triggered: false };
    };
    const onMouseMove = (e: MouseEvent) => {
      if (!drag || drag.triggered) return;
      const dx = e.clientX - drag.x;
      const dy = e.clientY - drag.y;
      if (Math.abs(dx) < EDGE_DRAG_TRIGGER_PX || Math.abs(dx) <= 1.2 * Math.abs(dy)) return;
      drag.triggered = true;
      if (dx > 0) c.openFloating();
      else c.closeFloating("swipe");
    };
    const onMouseUp = () => void (drag = null);
    const onPreview = new MutationObserver(() => previewFullscreen() && c.closeFloating());
    onPreview.observe(document.body, { attributes: true, attributeFilter: ["class"] });

    document.addEventListener("pointermove", onPointerMove);
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("mousemove", onMouseMove);
    document.addEventListener("mouseup", onMouseUp);
    window.addEventListener("blur", restoreDrag);
    const stopSwipes = listenSwipes(aside, systemClock, (direction) => {
      if (direction !== "left") return;
      if (c.mode() === "drawer") c.closeDrawer();
      else if (c.mode() === "docked") c.undock();
      else c.closeFloating("swipe");
    });
    onCleanup(() => {
      onPreview.disconnect();
      stopSwipes();
      document.removeEventListener("pointermove", onPointerMove);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("mousemove", onMouseMove);
      document.removeEventListener("mouseup", onMouseUp);
      window.removeEventListener("blur", restoreDrag);
    });
  });

  return (
    <>
      <Show when={c.mode() === "floating" && !c.floatingOpen()}>
        <div ref={strip} class="vask-frame-edge-strip" style={{ width: `${EDGE_STRIP_PX}px` }} aria-hidden="true" />
      </Show>
      <Show when={drawer() && c.drawerOpen()}>
        <div class="vask-frame-scrim" aria-hidden="true" onClick={() => c.closeDrawer()} />
      </Show>
      <aside
        ref={aside}
        id="vask-agent-sidebar"
        class={`vask-frame-sidebar vask-frame-sidebar--${c.mode()}`}
        classList={{ "vask-frame-sidebar--hidden": hidden() }}
        data-mode={c.mode()}
        role={drawer() ? "dialog" : undefined}
        aria-modal={drawer() && c.drawerOpen() ? "true" : undefined}
        aria-label={t("nav.sessions")}
        aria-hidden={hidden() ? "true" : undefined}
        inert={hidden() || undefined}
        tabIndex={-1}
        onKeyDown={(e) => {
          if (drawer() && c.drawerOpen()) trapTab(e, aside);
        }}
      >
        <div class="vask-frame-sidebar-body">{props.children}</div>
      </aside>
    </>
  );
}
