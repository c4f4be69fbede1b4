import { createVirtualizer } from "@tanstack/solid-virtual";
import { For, type JSX, Show, createEffect, createMemo, createSignal, on, onCleanup, onMount } from "solid-js";
import { FONT_SIZE_CHANGED_EVENT } from "../boot/fontSize";
import { t } from "../i18n";
import type { SessionStore } from "../sessions/sessionStore";
import type { Row } from "./rowTypes";

// The transcript's scrolling list: virtual, following the newest output until the user scrolls up,
// paging older history in near the top without moving what the user reads, and keeping its place
// while hidden or when the font size changes.

export const OVERSCAN = 6;
export const FOLLOW_WITHIN_PX = 80;
export const LOAD_OLDER_WITHIN_PX = 120;
const ESTIMATED_ROW_PX = 96;

export interface TranscriptListProps {
  store: SessionStore;
  rows: () => Row[];
  renderRow: (row: Row) => JSX.Element;
  /** Receives the function that scrolls to a message's first row. */
  registerJump?: (jump: (messageId: string) => boolean) => void;
  /** Whether anything is to be shown yet (a placeholder stands in while the first load runs). */
  waiting: boolean;
}

interface Anchor {
  id: string;
  offset: number;
}

const messageOf = (row: Row): string | undefined => ("messageId" in row ? row.messageId : undefined);

export function TranscriptList(props: TranscriptListProps) {
  let scroller!: HTMLDivElement;
  const store = props.store;
  const [following, setFollowing] = createSignal(store.scrollTop() === null);
  let lastTop = 0;
  let hidden = false;
  let anchor: Anchor | null = null;

  const virtualizer = createVirtualizer<HTMLDivElement, HTMLDivElement>({
    get count() {
      return props.rows().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => ESTIMATED_ROW_PX,
    overscan: OVERSCAN,
    getItemKey: (index) => props.rows()[index]?.id ?? index,
    // Rows added above keep what the user reads where it is.
    anchorTo: "end",
  });

  const items = createMemo(() => virtualizer.getVirtualItems());
  const shown = createMemo(() => {
    const rows = props.rows();
    return items()
      .map((item) => rows[item.index])
      .filter((row): row is Row => row !== undefined);
  });
  const indexOf = createMemo(() => new Map(props.rows().map((row, i) => [row.id, i])));

  const distanceFromEnd = () => scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight;

  function scrollToEnd(): void {
    const count = props.rows().length;
    if (!count) return;
    virtualizer.scrollToIndex(count - 1, { align: "end" });
    scroller.scrollTop = scroller.scrollHeight;
  }

  /** The first row at least partly in view, with how far the view starts into it. */
  function currentAnchor(): Anchor | null {
    const top = scroller.scrollTop;
    const item = virtualizer.getVirtualItemForOffset(top);
    const row = item && props.rows()[item.index];
    return row ? { id: row.id, offset: top - item.start } : null;
  }

  function restore(to: Anchor | null): void {
    if (!to) return;
    const index = indexOf().get(to.id);
    if (index === undefined) return;
    const [start] = virtualizer.getOffsetForIndex(index, "start") ?? [undefined];
    if (start !== undefined) virtualizer.scrollToOffset(start + to.offset);
  }

  /**
   * Keeps a row where it is on screen while the rows around it are measured again (their new sizes
   * arrive over a few frames): each frame the view moves by however far the row drifted.
   */
  function pin(id: string, top: number, frames = 12): void {
    requestAnimationFrame(() => {
      const row = scroller.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(id)}"]`);
      if (!row) return restore({ id, offset: 0 });
      const drift = row.getBoundingClientRect().top - scroller.getBoundingClientRect().top - top;
      if (Math.abs(drift) >= 1) virtualizer.scrollToOffset(scroller.scrollTop + drift);
      if (frames > 1) pin(id, top, frames - 1);
    });
  }

  function maybeLoadOlder(): void {
    if (!store.nextCursor() || store.loadingOlder() || store.olderLoadFailed()) return;
    if (scroller.scrollTop <= LOAD_OLDER_WITHIN_PX || scroller.scrollHeight <= scroller.clientHeight)
      void store.loadOlder();
  }

  function onScroll(): void {
    // A hidden list reports nonsense offsets; its last place is kept instead.
    if (hidden || scroller.clientHeight === 0) return;
    const top = scroller.scrollTop;
    const near = distanceFromEnd() <= FOLLOW_WITHIN_PX;
    if (near) setFollowing(true);
    else if (top < lastTop - 1) setFollowing(false);
    lastTop = top;
    store.setScrollTop(top);
    anchor = currentAnchor();
    maybeLoadOlder();
  }

  onMount(() => {
    const saved = store.scrollTop();
    requestAnimationFrame(() => {
      if (saved !== null && !following()) {
        scroller.scrollTop = saved;
        lastTop = saved;
        anchor = currentAnchor();
      } else scrollToEnd();
    });
    const resize = new ResizeObserver(() => {
      const zero = scroller.clientHeight === 0;
      if (zero && !hidden) hidden = true;
      else if (!zero && hidden) {
        hidden = false;
        if (following()) scrollToEnd();
        else restore(anchor);
      }
    });
    resize.observe(scroller);
    // A new font size changes every row's height: stay on the first message in view.
    const onFont = () => {
      const rows = props.rows();
      const first = items().find((item) => item.start + item.size > scroller.scrollTop && messageOf(rows[item.index]));
      if (following()) return void requestAnimationFrame(scrollToEnd);
      // The list's own positions are still those from before the change: where the row was seen.
      if (first) pin(rows[first.index].id, first.start - scroller.scrollTop);
      else requestAnimationFrame(() => restore(anchor));
    };
    window.addEventListener(FONT_SIZE_CHANGED_EVENT, onFont);
    onCleanup(() => {
      resize.disconnect();
      window.removeEventListener(FONT_SIZE_CHANGED_EVENT, onFont);
    });
    props.registerJump?.((messageId) => {
      const index = props.rows().findIndex((row) => messageOf(row) === messageId);
      if (index < 0) return false;
      setFollowing(false);
      virtualizer.scrollToIndex(index, { align: "start" });
      return true;
    });
  });

  // While following, every change (new rows, a row growing) ends at the last row.
  createEffect(
    on([props.rows, () => virtualizer.getTotalSize()], () => {
      if (following() && !hidden) requestAnimationFrame(() => following() && !hidden && scrollToEnd());
    }),
  );

  // A short list pages older history in until it fills the view.
  createEffect(
    on([() => virtualizer.getTotalSize(), store.loadingOlder, store.nextCursor, store.olderLoadFailed], () => {
      if (!hidden && scroller && scroller.clientHeight > 0 && virtualizer.getTotalSize() <= scroller.clientHeight)
        requestAnimationFrame(maybeLoadOlder);
    }),
  );

  return (
    <div class="vask-transcript">
      <Show when={store.loadingOlder()}>
        <div class="vask-transcript-older" role="status">
          {t("session.loadingOlder")}
        </div>
      </Show>
      <Show when={store.olderLoadFailed() && store.nextCursor()}>
        <div class="vask-transcript-older vask-transcript-older-failed" role="alert">
          {t("session.loadOlderFailed")}
          <button type="button" onClick={() => void store.loadOlder()}>
            {t("common.retry")}
          </button>
        </div>
      </Show>
      <div class="vask-transcript-scroller" ref={scroller} onScroll={onScroll} data-following={following() ? "1" : "0"}>
        <Show when={props.waiting}>
          <div class="vask-transcript-placeholder" aria-busy="true" />
        </Show>
        <div class="vask-transcript-canvas" style={{ height: `${virtualizer.getTotalSize()}px` }}>
          <div class="vask-transcript-window" style={{ transform: `translateY(${items()[0]?.start ?? 0}px)` }}>
            <For each={shown()}>
              {(row) => (
                <div
                  class="vask-row"
                  data-row-id={row.id}
                  data-row-type={row.type}
                  data-index={indexOf().get(row.id)}
                  ref={(el) => queueMicrotask(() => virtualizer.measureElement(el))}
                >
                  {props.renderRow(row)}
                </div>
              )}
            </For>
          </div>
        </div>
      </div>
      <Show when={!following()}>
        <button
          type="button"
          class="vask-transcript-bottom"
          title={t("session.backToBottom")}
          aria-label={t("session.backToBottom")}
          onClick={() => {
            setFollowing(true);
            scrollToEnd();
          }}
        >
          ↓
        </button>
      </Show>
    </div>
  );
}
