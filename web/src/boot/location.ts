/** The main window lives at "/agent"; any other path (such as "/index.html") is replaced, query dropped. */
export function normalizeMainLocation(): void {
  const path = window.location.pathname;
  if (path === "/agent" || path.startsWith("/agent/")) return;
  window.history.replaceState(window.history.state, "", `/agent${window.location.hash}`);
}
