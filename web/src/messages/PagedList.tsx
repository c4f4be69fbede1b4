import { For, type JSX, Show, createSignal } from "solid-js";
import { type FriendsPageKey, pageText } from "./friendsPageTexts";

export interface Page<T> {
  items?: T[];
  nextCursor?: string | null;
}

export interface PagedList<T> {
  items: () => T[];
  hasMore: () => boolean;
  /** Loads the first page (replacing the list) or, with `more`, the next one (appending it). True when the
   * answer was applied: a failure, or an answer overtaken by a later load, gives false. */
  load(more?: boolean): Promise<boolean>;
}

/** A list the friend service pages by cursor. `failed` runs for a failure of the latest load only. */
export function createPagedList<T>(
  fetchPage: (cursor: string | null) => Promise<Page<T>>,
  failed: () => void,
): PagedList<T> {
  const [items, setItems] = createSignal<T[]>([]);
  const [cursor, setCursor] = createSignal<string | null>(null);
  let generation = 0;
  return {
    items,
    hasMore: () => cursor() !== null,
    async load(more = false) {
      const mine = ++generation;
      try {
        const page = await fetchPage(more ? cursor() : null);
        if (mine !== generation) return false;
        setItems((old) => (more ? [...old, ...(page.items ?? [])] : (page.items ?? [])));
        setCursor(page.nextCursor ?? null);
        return true;
      } catch {
        if (mine === generation) failed();
        return false;
      }
    },
  };
}

/** The rows of a messages-page list, its empty text, and "more" while a further page exists. */
export function PagedRows<T>(props: {
  items: readonly T[];
  empty: FriendsPageKey;
  hasMore: boolean;
  onMore: () => void;
  children: (item: T) => JSX.Element;
}) {
  return (
    <>
      <Show when={props.items.length > 0} fallback={<p class="msg-empty">{pageText(props.empty)}</p>}>
        <ul class="msg-list">
          <For each={props.items}>{(item) => props.children(item)}</For>
        </ul>
      </Show>
      <Show when={props.hasMore}>
        <button type="button" class="msg-button msg-more" onClick={() => props.onMore()}>
          {pageText("more")}
        </button>
      </Show>
    </>
  );
}
