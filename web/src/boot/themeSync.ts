import { daemonUrl } from "../native/runtime";
import type { ExtensionEvent, ExtensionEventHub } from "../services/daemon/extensionEvents";
import { THEME_CHANGED_EVENT, isThemePreference, readThemePreference, setThemePreference } from "./theme";

type Mark = "" | "from-shell" | "from-daemon";

export interface ThemeSyncDeps {
  post?: (preference: string) => Promise<unknown>;
  subscribe: ExtensionEventHub["subscribe"];
}

function postTheme(preference: string): Promise<unknown> {
  return fetch(daemonUrl("/theme"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ theme: preference, source: "shell" }),
  });
}

/**
 * Keeps the daemon's theme and this window's preference in step. The mark stops a change from
 * echoing back in the direction it came from. Returns the cleanup.
 */
export function startThemeSync(deps: ThemeSyncDeps): () => void {
  const post = deps.post ?? postTheme;
  const subscribe = deps.subscribe;
  let mark: Mark = "";

  const send = (preference: string) => {
    mark = "from-shell";
    post(preference)
      .catch((error) => console.debug("[theme-sync] POST /theme failed (daemon 未运行？):", error))
      .finally(() =>
        setTimeout(() => {
          if (mark === "from-shell") mark = "";
        }, 0),
      );
  };

  const onThemeChanged = (event: Event) => {
    if (mark === "from-daemon") return;
    const preference = (event as CustomEvent<{ preference?: string }>).detail?.preference;
    if (typeof preference === "string") send(preference);
  };

  const onDaemonEvent = (event: ExtensionEvent) => {
    if (event.type !== "theme.changed" || mark === "from-shell") return;
    const preference = typeof event.theme === "string" ? event.theme : event.preference;
    if (typeof preference !== "string" || event.source === "shell") return;
    mark = "from-daemon";
    setThemePreference(isThemePreference(preference) ? preference : "system");
    setTimeout(() => {
      if (mark === "from-daemon") mark = "";
    }, 0);
  };

  window.addEventListener(THEME_CHANGED_EVENT, onThemeChanged);
  const unsubscribe = subscribe(onDaemonEvent);
  send(readThemePreference());
  return () => {
    window.removeEventListener(THEME_CHANGED_EVENT, onThemeChanged);
    unsubscribe();
  };
}
