// The right pane's tab strip on a narrow pane: below 78 px per tab the tabs shrink to icon slots,
// and only above 86 px per tab do they grow back, so a width between the two never flickers.
// Slots that do not fit go to an overflow menu, but the active tab always stays in view.

export const COMPACT_BELOW = 78;
export const FULL_FROM = 86;
const SLOT = 46;
const SLOT_GAP = 4;
const STRIP_INSET = 16;
const OVERFLOW_BUTTON = 40;

export function nextCompactMode(wasCompact: boolean, stripWidth: number, tabs: number): boolean {
  if (tabs === 0 || stripWidth <= 0) return false;
  const perTab = stripWidth / tabs;
  if (!wasCompact) return perTab < COMPACT_BELOW;
  return perTab < FULL_FROM;
}

export const slotsIn = (width: number) => Math.max(0, Math.floor((width + SLOT_GAP) / (SLOT + SLOT_GAP)));

/** The tabs shown in compact mode and those left to the overflow menu, in strip order. */
export function splitOverflow<T extends { id: string }>(
  tabs: readonly T[],
  activeId: string,
  stripWidth: number,
): { shown: T[]; hidden: T[] } {
  if (tabs.length <= slotsIn(stripWidth - STRIP_INSET)) return { shown: [...tabs], hidden: [] };
  const count = Math.max(1, slotsIn(stripWidth - STRIP_INSET - OVERFLOW_BUTTON));
  const shown = tabs.slice(0, count);
  const active = tabs.find((t) => t.id === activeId);
  if (active && !shown.includes(active)) shown[shown.length - 1] = active;
  return { shown, hidden: tabs.filter((t) => !shown.includes(t)) };
}
