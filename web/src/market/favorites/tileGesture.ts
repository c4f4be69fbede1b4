import { type Accessor, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../../shared/clock";

// Pressing, holding and dragging the favourites dialog's tiles. A hold turns sort mode on and opens
// the app's menu; in sort mode a press selects a tile and dragging it onto another moves it there.

export const LONG_PRESS_MS = 500;
export const DRAG_SLOP_PX = 8;

export interface TileGestureDeps {
  clock: Clock;
  openMenu(id: string, x: number, y: number): void;
  closeMenu(): void;
  moveFavorite(id: string, beforeId: string): void;
  openApp(id: string): void;
}

export interface TileGesture {
  sortMode: Accessor<boolean>;
  selected: Accessor<string | undefined>;
  setSortMode(on: boolean): void;
  down(id: string, x: number, y: number): void;
  move(x: number, y: number): void;
  /** The tile under the pointer when it was released, if any. */
  up(overId: string | undefined): void;
  click(id: string): void;
  /** Back to rest, as when the dialog closes. */
  reset(): void;
}

export function createTileGesture(deps: TileGestureDeps): TileGesture {
  const [sortMode, setSortModeSignal] = createSignal(false);
  const [selected, setSelected] = createSignal<string | undefined>();
  let press: { id: string; x: number; y: number } | undefined;
  let timer: TimerHandle | undefined;
  let dragging = false;
  let moved = false;

  function stopTimer(): void {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
  }

  function setSortMode(on: boolean): void {
    setSortModeSignal(on);
    if (!on) setSelected(undefined);
  }

  return {
    sortMode,
    selected,
    setSortMode,
    down(id, x, y) {
      stopTimer();
      press = { id, x, y };
      dragging = false;
      moved = false;
      if (sortMode()) {
        setSelected(id);
        return;
      }
      timer = deps.clock.setTimeout(() => {
        timer = undefined;
        setSortModeSignal(true);
        setSelected(id);
        dragging = true;
        deps.openMenu(id, x, y);
      }, LONG_PRESS_MS);
    },
    move(x, y) {
      if (!press || moved || Math.hypot(x - press.x, y - press.y) <= DRAG_SLOP_PX) return;
      moved = true;
      stopTimer();
      if (selected() === press.id) {
        dragging = true;
        deps.closeMenu();
      }
    },
    up(overId) {
      stopTimer();
      const from = selected();
      if (dragging && from && overId && overId !== from) deps.moveFavorite(from, overId);
      dragging = false;
      press = undefined;
    },
    click(id) {
      // A hold or a drag has turned sort mode on, so the click that ends one opens nothing.
      if (!sortMode()) deps.openApp(id);
    },
    reset() {
      stopTimer();
      press = undefined;
      dragging = false;
      setSortMode(false);
    },
  };
}
