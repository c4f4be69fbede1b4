import type { Clock, TimerHandle } from "../../shared/clock";
import type { LoadMode, ReadingPosition } from "./types";

// Where in a conversation the reader is, read from the scroll area and put back after every
// change of content or size. Message elements carry "data-friend-message" (their anchor key) and
// "data-friend-seq". The anchor is the first message still visible at the top, with its distance
// from the top edge, so the same message comes back to the same place.

const BOTTOM_SLACK_PX = 60;
const NEWER_WITHIN_PX = 100;
const SAVE_AFTER_MS = 120;

export interface ReadingTrackerDeps {
  clock: Clock;
  /** The next animation frame. */
  frame(callback: () => void): void;
  position(): ReadingPosition;
  setPosition(position: ReadingPosition): void;
  savePosition(): void;
  newerCursor(): number | null;
  loadHistory(mode: LoadMode): Promise<void>;
}

export interface ReadingTracker {
  /** Follows this scroll area until the returned function is called (which saves the position). */
  attach(scroller: HTMLElement): () => void;
  /** Puts the stored position back in the next frame. */
  restore(): void;
  setHidden(hidden: boolean): void;
  /** The position the scroll area shows now, or null when it cannot be read. */
  capture(): ReadingPosition | null;
}

export function createReadingTracker(deps: ReadingTrackerDeps): ReadingTracker {
  let scroller: HTMLElement | null = null;
  // Where the last restore left the scroll area, until the frame after it. The scroll event that
  // restore causes arrives with this value and is not the reader's; one with another value is.
  let restoredTop: number | null = null;
  let restores = 0;
  let hidden = false;
  let saveTimer: TimerHandle | undefined;

  const distanceToEnd = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight;
  const messageElements = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>("[data-friend-message]")];
  const restoring = (el: HTMLElement) => restoredTop !== null && Math.abs(el.scrollTop - restoredTop) < 1;

  function capture(): ReadingPosition | null {
    const el = scroller;
    if (!el || restoring(el) || hidden) return null;
    const elements = messageElements(el);
    if (elements.length === 0) return null;
    if (distanceToEnd(el) <= BOTTOM_SLACK_PX && deps.newerCursor() === null)
      return { atBottom: true, key: "", seq: 0, offset: 0 };
    const top = el.getBoundingClientRect().top;
    const anchor = elements.find((m) => m.getBoundingClientRect().bottom > top + 1) ?? elements[elements.length - 1];
    const seq = Number(anchor.dataset.friendSeq);
    return {
      atBottom: false,
      key: anchor.dataset.friendMessage ?? "",
      seq: Number.isSafeInteger(seq) ? seq : 0,
      offset: Math.round(anchor.getBoundingClientRect().top - top),
    };
  }

  function onScroll(): void {
    const el = scroller;
    if (!el || restoring(el)) return;
    restoredTop = null;
    const position = capture();
    if (position) deps.setPosition(position);
    if (saveTimer !== undefined) deps.clock.clearTimeout(saveTimer);
    saveTimer = deps.clock.setTimeout(() => {
      saveTimer = undefined;
      deps.savePosition();
    }, SAVE_AFTER_MS);
    if (deps.newerCursor() !== null && distanceToEnd(el) < NEWER_WITHIN_PX) void deps.loadHistory("newer");
  }

  function restore(): void {
    deps.frame(() => {
      const el = scroller;
      if (!el) return;
      const position = deps.position();
      if (position.atBottom) el.scrollTop = el.scrollHeight;
      else {
        const elements = messageElements(el);
        const target =
          elements.find(
            (m) => m.dataset.friendMessage === position.key && Number(m.dataset.friendSeq) === position.seq,
          ) ?? elements.find((m) => m.dataset.friendMessage === position.key);
        if (target) {
          const top = el.getBoundingClientRect().top;
          el.scrollTop += target.getBoundingClientRect().top - top - position.offset;
        }
      }
      restoredTop = el.scrollTop;
      const mine = ++restores;
      deps.frame(() => {
        if (mine === restores) restoredTop = null;
      });
    });
  }

  // A save still waiting when the page goes away (a reload) is made at once.
  function flush(): void {
    if (saveTimer === undefined) return;
    deps.clock.clearTimeout(saveTimer);
    saveTimer = undefined;
    deps.savePosition();
  }

  function attach(element: HTMLElement): () => void {
    scroller = element;
    const view = element.ownerDocument.defaultView;
    element.addEventListener("scroll", onScroll, { passive: true });
    view?.addEventListener("pagehide", flush);
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => restore());
    resize?.observe(element);
    restore();
    return () => {
      element.removeEventListener("scroll", onScroll);
      view?.removeEventListener("pagehide", flush);
      resize?.disconnect();
      if (saveTimer !== undefined) deps.clock.clearTimeout(saveTimer);
      saveTimer = undefined;
      deps.savePosition();
      if (scroller === element) scroller = null;
    };
  }

  return {
    attach,
    restore,
    setHidden: (value) => {
      hidden = value;
    },
    capture,
  };
}
