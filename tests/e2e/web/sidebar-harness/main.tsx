// Test-only page: the sessions sidebar with the page's real stores, against whatever engine and
// daemon the runtime information names. Never part of the shipped interface.
import { onCleanup } from "solid-js";
import { render } from "solid-js/web";
import { PageRoot } from "../../../../web/src/app/PageRoot";
import { createPageStores } from "../../../../web/src/app/pageStores";
import { SessionsSidebar } from "../../../../web/src/shell/sidebar/SessionsSidebar";
import { ToastHost } from "../../../../web/src/ui/toast";

declare global {
  interface Window {
    __sidebarHarness: { navigated: string[]; opened: string[]; signedOut: number };
  }
}

const harness = (window.__sidebarHarness = { navigated: [], opened: [], signedOut: 0 });
window.addEventListener("vask:open-session", (event) => harness.opened.push((event as CustomEvent<string>).detail));

const page = new AbortController();
render(() => {
  const stores = createPageStores(page.signal);
  // What the frame does at mount: hold the engine's event stream and read the workspace.
  onCleanup(stores.agentEvents.connect());
  void stores.workspaces.refreshWorkspace();
  return (
    <PageRoot stores={stores}>
      {/* Outside the auth guard: signing out is only counted. */}
      <SessionsSidebar navigate={(path) => harness.navigated.push(path)} signOut={() => harness.signedOut++} />
      <ToastHost />
    </PageRoot>
  );
}, document.getElementById("sidebar")!);
