// Where the floating user card goes: beside its anchor, inside the window.

export const USER_CARD_WIDTH = 264;
export const USER_CARD_HEIGHT = 212;
const MARGIN = 12;
const GAP = 8;

export function placeUserCard(
  anchor: { x: number; y: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(anchor.x, window.width - USER_CARD_WIDTH - MARGIN));
  const below = anchor.y + GAP;
  const top =
    below + USER_CARD_HEIGHT <= window.height - MARGIN ? below : Math.max(MARGIN, anchor.y - USER_CARD_HEIGHT - GAP);
  return { left, top };
}
