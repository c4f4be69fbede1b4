import { SHORTCUTS, type ShortcutPlatform, shortcutChord } from "../shell/shortcuts";
import { KEEPALIVE_ROOT_ID } from "../miniapps/frameRegistry";

// The backquote key toggles whichever pane is under the pointer: over the conversation it opens or
// closes the app pane, over an app it fills the window with the app or gives the split back. An
// app frame has the keyboard while the user works in it, so frames take part through a message
// protocol: the host tells each frame the chords it owns, and a frame asks for the toggle.

export const PANE_SHORTCUT_TYPE = "vask.pane.shortcut";
const EDITABLE = "[contenteditable]:not([contenteditable='false']), input, textarea, select, [role='textbox']";
const BACKQUOTE = "`";

export interface PaneKeysDeps {
  enabled: () => boolean;
  leftPane: () => HTMLElement | undefined;
  rightPane: () => HTMLElement | undefined;
  toggleRightPane: () => void;
  toggleFill: () => void;
  platform: ShortcutPlatform;
  window?: Window;
  document?: Document;
  requestFrame?: (callback: () => void) => void;
}

const isVisible = (el: Element | null | undefined): el is HTMLElement =>
  !!el &&
  (el as HTMLElement).getClientRects().length > 0 &&
  !(el as HTMLElement).closest("[hidden],[aria-hidden='true']");

const contains = (el: Element, x: number, y: number) => {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
};

function isEditable(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest(EDITABLE);
}

export function keepAliveFrames(doc: Document): HTMLIFrameElement[] {
  return [...(doc.getElementById(KEEPALIVE_ROOT_ID)?.querySelectorAll("iframe") ?? [])];
}

export function paneChords(platform: ShortcutPlatform) {
  return SHORTCUTS.map((s) => shortcutChord(s, platform));
}

/** Installs the key and message listeners; returns their removal. */
export function installPaneKeys(deps: PaneKeysDeps): () => void {
  const win = deps.window ?? window;
  const doc = deps.document ?? document;
  const nextFrame = deps.requestFrame ?? ((cb: () => void) => win.requestAnimationFrame(() => cb()));
  let pointer: { x: number; y: number } | undefined;
  let swallowSpaceUp = false;

  const sideUnderPointer = (): "left" | "right" | undefined => {
    if (!pointer) return undefined;
    const { x, y } = pointer;
    const left = deps.leftPane();
    const right = deps.rightPane();
    if (isVisible(right) && contains(right, x, y)) return "right";
    if (keepAliveFrames(doc).some((f) => isVisible(f) && contains(f, x, y))) return "right";
    if (isVisible(left) && contains(left, x, y)) return "left";
    return undefined;
  };

  /** Toggles the pane under the pointer; whether anything was under it. */
  const togglePaneUnderPointer = (): boolean => {
    const side = sideUnderPointer();
    if (!side) return false;
    if (side === "left") deps.toggleRightPane();
    else deps.toggleFill();
    nextFrame(() => {
      const focused = doc.activeElement;
      if (!focused || focused === doc.body || isVisible(focused)) return;
      (side === "left" ? deps.leftPane() : deps.rightPane())?.focus({ preventScroll: true });
    });
    return true;
  };

  const plain = (e: KeyboardEvent) => !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
  const composing = (e: KeyboardEvent) => e.isComposing || e.keyCode === 229;

  const onKeyDown = (e: KeyboardEvent) => {
    if (!deps.enabled() || composing(e) || isEditable(e.target)) return;
    const backquote = e.code ? e.code === "Backquote" : e.key === BACKQUOTE;
    if (backquote) {
      if (!plain(e) || e.repeat || e.defaultPrevented) return;
      if (!togglePaneUnderPointer()) return;
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if ((e.code === "Space" || e.key === " ") && plain(e) && sideUnderPointer() === "right") {
      e.preventDefault();
      e.stopPropagation();
      swallowSpaceUp = true;
    }
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (!swallowSpaceUp || (e.code !== "Space" && e.key !== " ")) return;
    swallowSpaceUp = false;
    e.preventDefault();
    e.stopPropagation();
  };
  const onPointer = (e: PointerEvent | MouseEvent) => {
    pointer = { x: e.clientX, y: e.clientY };
  };

  const post = (frame: HTMLIFrameElement, enabled: boolean, origin?: string) => {
    let target = origin;
    try {
      target ??= new URL(frame.src).origin;
    } catch {
      return;
    }
    frame.contentWindow?.postMessage(
      { type: PANE_SHORTCUT_TYPE, kind: "enabled", enabled, chords: paneChords(deps.platform) },
      target,
    );
  };
  const onMessage = (e: MessageEvent) => {
    const data = e.data as { type?: unknown; kind?: unknown } | null;
    if (!data || typeof data !== "object" || data.type !== PANE_SHORTCUT_TYPE) return;
    const frame = keepAliveFrames(doc).find((f) => f.contentWindow === e.source);
    if (!frame) return;
    let origin: string;
    try {
      origin = new URL(frame.src).origin;
    } catch {
      return;
    }
    if (origin !== e.origin) return;
    if (data.kind === "ready") post(frame, true, origin);
    else if (data.kind === "toggle" && isVisible(frame) && deps.enabled()) togglePaneUnderPointer();
  };

  win.addEventListener("keydown", onKeyDown, true);
  win.addEventListener("keyup", onKeyUp, true);
  win.addEventListener("pointermove", onPointer, true);
  win.addEventListener("pointerdown", onPointer, true);
  win.addEventListener("message", onMessage);
  for (const frame of keepAliveFrames(doc)) post(frame, true);
  return () => {
    win.removeEventListener("keydown", onKeyDown, true);
    win.removeEventListener("keyup", onKeyUp, true);
    win.removeEventListener("pointermove", onPointer, true);
    win.removeEventListener("pointerdown", onPointer, true);
    win.removeEventListener("message", onMessage);
    for (const frame of keepAliveFrames(doc)) post(frame, false);
  };
}
