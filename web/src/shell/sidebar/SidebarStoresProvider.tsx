import type { JSX } from "solid-js";
import { createStoreContext } from "../../shared/storeContext";
import { PendingInteractionsProvider, SessionsListSourcesProvider } from "./SessionsSidebar";
import type { SidebarStores } from "./sidebarStores";
import { SessionsListProvider } from "./sessionsListStore";

const [BundleProvider, useSidebarStores] = createStoreContext<SidebarStores>("useSidebarStores");
export { useSidebarStores };

/** Hands the sidebar's stores down through their hooks. */
export function SidebarStoresProvider(props: { stores: SidebarStores; children: JSX.Element }) {
  return (
    <BundleProvider value={props.stores}>
      <SessionsListProvider value={props.stores.sessionsList}>
        <PendingInteractionsProvider value={props.stores.pendingInteractions}>
          <SessionsListSourcesProvider value={props.stores.sessionsListSources}>
            {props.children}
          </SessionsListSourcesProvider>
        </PendingInteractionsProvider>
      </SessionsListProvider>
    </BundleProvider>
  );
}
