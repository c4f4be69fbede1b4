import { createSignal } from "solid-js";

// Which app's phone preview is showing (at most one), and the page each preview reports it is on.

export interface MobilePage {
  pageId: string;
  path: string;
}

export interface MobilePreviewState {
  isActive(appId: string): boolean;
  /** Turns one app's preview on (and every other off) or off again. */
  toggle(appId: string): void;
  page(appId: string): MobilePage | undefined;
  /** A message from the preview's frame ("navExit", "pageChange"). */
  onPost(appId: string, envelope: unknown): void;
  /** The preview reloaded: the page it was on no longer holds. */
  onLoad(appId: string): void;
}

export function createMobilePreviewState(): MobilePreviewState {
  const [active, setActive] = createSignal<ReadonlySet<string>>(new Set());
  const [pages, setPages] = createSignal<ReadonlyMap<string, MobilePage>>(new Map());
  const setPage = (appId: string, page: MobilePage | undefined) =>
    setPages((current) => {
      const next = new Map(current);
      if (page) next.set(appId, page);
      else next.delete(appId);
      return next;
    });
  const state: MobilePreviewState = {
    isActive: (appId) => active().has(appId),
    toggle: (appId) => setActive((current) => (current.has(appId) ? new Set() : new Set([appId]))),
    page: (appId) => pages().get(appId),
    onPost(appId, envelope) {
      if (!envelope || typeof envelope !== "object") return;
      const { method, params } = envelope as { method?: unknown; params?: Record<string, unknown> };
      if (method === "navExit") {
        if (state.isActive(appId)) state.toggle(appId);
        return;
      }
      if (method !== "pageChange" || !params || typeof params !== "object") return;
      const { pageId, path } = params;
      if (typeof pageId !== "string" || typeof path !== "string" || (!pageId && !path)) return;
      setPage(appId, { pageId, path });
    },
    onLoad: (appId) => setPage(appId, undefined),
  };
  return state;
}
