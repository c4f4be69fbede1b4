import type { ShellWindow } from "../native/contract";
import type { Rect } from "./popoutEvents";

/** The window's place on the screen in logical px (physical ÷ scale), or undefined outside the shell. */
export async function logicalOuterPosition(
  win: ShellWindow | undefined,
): Promise<{ x: number; y: number } | undefined> {
  if (!win?.outerPosition) return undefined;
  const [position, scale] = await Promise.all([win.outerPosition(), win.scaleFactor?.() ?? Promise.resolve(1)]);
  const s = scale > 0 ? scale : 1;
  return { x: position.x / s, y: position.y / s };
}

/** A strip's rectangle on the screen: the window's logical position plus the strip's place in the viewport. */
export async function screenStripRect(
  win: ShellWindow | undefined,
  strip: Element | null | undefined,
): Promise<Rect | null> {
  if (!strip) return null;
  try {
    const origin = (await logicalOuterPosition(win)) ?? { x: 0, y: 0 };
    const r = strip.getBoundingClientRect();
    return { x: origin.x + r.left, y: origin.y + r.top, width: r.width, height: r.height };
  } catch {
    return null;
  }
}
