import { createSignal } from "solid-js";

// Rectangles of the open dialogs and menus, in viewport pixels. The floating sidebar stays open
// while the pointer is inside their union.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const rects = new Map<number, Rect>();
let nextId = 1;
const [union, setUnion] = createSignal<Rect | null>(null);

function recompute(): void {
  let out: Rect | null = null;
  for (const r of rects.values()) {
    out = out
      ? {
          left: Math.min(out.left, r.left),
          top: Math.min(out.top, r.top),
          right: Math.max(out.right, r.right),
          bottom: Math.max(out.bottom, r.bottom),
        }
      : { ...r };
  }
  setUnion(out);
}

export function registerDialogRect(rect: Rect): () => void {
  const id = nextId++;
  rects.set(id, { ...rect });
  recompute();
  return () => {
    if (rects.delete(id)) recompute();
  };
}

export function clearDialogRects(): void {
  rects.clear();
  recompute();
}

/** The union of the registered rectangles (reactive), null when none is open. */
export const dialogRectUnion = union;

export function pointInRect(x: number, y: number, rect: Rect | null | undefined): boolean {
  return !!rect && x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

export function rectOf(element: Element): Rect {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}
