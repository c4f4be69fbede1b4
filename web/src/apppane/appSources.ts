import { type Accessor, createSignal } from "solid-js";
import type { OpenExternalOptions, OpenExternalResult } from "../native/operations";
import type { AppSourceInfo } from "../services/daemon/extensions";

// Where an app's own source lives, for the apps the user develops here. Read once per app; a read
// that fails stores nothing, so the next menu opening asks again.

export type RevealResult = { ok: true; via: "native" | "daemon" } | { ok: false; error: string };

export const NO_SOURCE_TEXT = "未找到该应用的本地源码（仅自己开发的应用可导航到源码）";

export interface AppSourcesDeps {
  read(id: string): Promise<AppSourceInfo | null>;
  /** The system opener with the daemon's opener as its fallback. */
  openExternal(target: string, options: OpenExternalOptions): Promise<OpenExternalResult>;
  openWithDaemon(target: string): Promise<{ ok: true } | { ok: false; error: string }>;
}

export interface AppSources {
  sources: Accessor<Record<string, AppSourceInfo>>;
  hasSource(id: string): boolean;
  loadSource(id: string): Promise<void>;
  revealSource(id: string): Promise<RevealResult>;
}

export function createAppSources(deps: AppSourcesDeps): AppSources {
  const [sources, setSources] = createSignal<Record<string, AppSourceInfo>>({});
  const reading = new Map<string, Promise<void>>();

  function loadSource(id: string): Promise<void> {
    if (id in sources()) return Promise.resolve();
    let read = reading.get(id);
    if (!read) {
      read = deps
        .read(id)
        .then((info) => {
          if (info) setSources((all) => ({ ...all, [id]: info }));
        })
        .catch(() => undefined)
        .finally(() => reading.delete(id));
      reading.set(id, read);
    }
    return read;
  }

  const sourcePathOf = (id: string) => {
    const info = sources()[id];
    return info?.sourceExists && info.sourcePath ? info.sourcePath : undefined;
  };

  return {
    sources,
    hasSource: (id) => sourcePathOf(id) !== undefined,
    loadSource,
    async revealSource(id) {
      const path = sourcePathOf(id);
      if (!path) return { ok: false, error: NO_SOURCE_TEXT };
      let fallbackError = "";
      const result = await deps.openExternal(path, {
        kind: "path",
        appOrder: "fallback",
        app: () => deps.openWithDaemon(path),
        onAppFailure: (reason) => {
          fallbackError = reason;
        },
      });
      if (result === "system") return { ok: true, via: "native" };
      if (result === "app") return { ok: true, via: "daemon" };
      return { ok: false, error: fallbackError };
    },
  };
}
