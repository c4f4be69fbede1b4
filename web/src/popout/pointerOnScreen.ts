// While a window moves under the pointer, WebKitGTK's screenX/screenY trail the window's true place,
// so a window that follows the pointer with them jitters. Such a window knows where it put itself:
// that place plus the pointer's place inside it is where the pointer is.

export interface Point {
  x: number;
  y: number;
}

/** The pointer's screen point from the window's known client origin; the event's own while that is unknown. */
export function pointerOnScreen(
  windowAt: Point | undefined,
  e: { clientX: number; clientY: number; screenX: number; screenY: number },
): Point {
  return windowAt ? { x: windowAt.x + e.clientX, y: windowAt.y + e.clientY } : { x: e.screenX, y: e.screenY };
}
