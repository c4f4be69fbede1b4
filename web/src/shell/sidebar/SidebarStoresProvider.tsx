import type { JSX } from "solid-js";
import { createStoreContext } from "../../shared/storeContext";
import type { PendingInteractionIndex } from "./pendingInteractions";
import type { SessionsListSources } from "./sessionsListSync";
import type { SidebarStores } from "./sidebarStores";
import { SessionsListProvider } from "./sessionsListStore";

export const [PendingInteractionsProvider, usePendingInteractions] =
  createStoreContext<PendingInteractionIndex>("usePendingInteractions");

/** What the sidebar follows while mounted; the page wires it to the event hub and the stores. */
export const [SessionsListSourcesProvider, useSessionsListSources] =
  createStoreContext<SessionsListSources>("useSessionsListSources");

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
