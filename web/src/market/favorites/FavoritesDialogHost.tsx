import { Show, createSignal, onCleanup, onMount } from "solid-js";
import { createAppSources } from "../../apppane/appSources";
import { OPEN_PROVIDER_SETTINGS } from "../../miniapps/FrameSync";
import { pluginUiUrl } from "../../miniapps/pageMiniApps";
import { copyText, openExternal } from "../../native/operations";
import { useExtensionEvents } from "../../services/daemon/extensionEvents";
import * as extensions from "../../services/daemon/extensions";
import { isRecord } from "../../shared/json";
import { ConfirmDialog } from "../../ui/dialogs";
import { showToast } from "../../ui/toast";
import { useAppCatalog } from "../appCatalogStore";
import { useFavorites } from "../favoritesStore";
import { AppActionsMenu } from "./AppActionsMenu";
import { FavoritesDialog, placeholderEntry } from "./FavoritesDialog";
import { APP_ACTIONS_EVENT, type AppMenuItem, appMenuItems, createMenuRequests, menuLink } from "./appActionsMenu";
import { type MenuTarget, createAppMenuActions } from "./appMenuActions";
import { useAppOpening } from "./useAppOpening";

// The favourites dialog, the app actions menu and the app-link requests of the daemon, mounted once
// among the agent screen's overlays. "vask:open-favorites" opens the dialog; "vask:app-actions"
// {id, x, y, href} opens the menu for an app chip.

const linkHost = () => import("../../miniapps/app-link-host");
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const dispatch = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));

export function FavoritesDialogHost() {
  const catalog = useAppCatalog();
  const favorites = useFavorites();
  const events = useExtensionEvents();
  const opening = useAppOpening();
  const requests = createMenuRequests();
  const [open, setOpen] = createSignal(false);
  const [menu, setMenu] = createSignal<{ x: number; y: number; target: MenuTarget; items: AppMenuItem[] }>();
  const [confirming, setConfirming] = createSignal<{
    message: string;
    label: string;
    answer: (yes: boolean) => void;
  }>();
  let returnFocus: HTMLElement | null = null;

  const errorToast = (error: unknown) => showToast(messageOf(error), "error");

  function closeDialog(): void {
    if (!open()) return;
    setOpen(false);
    setMenu(undefined);
    requests.drop();
    returnFocus?.focus?.();
    returnFocus = null;
  }

  async function openMenu(id: string, x: number, y: number, href?: unknown): Promise<void> {
    const request = requests.next();
    try {
      await catalog.loadAppCatalog();
    } catch (error) {
      if (requests.isLatest(request)) errorToast(error);
      return;
    }
    if (!requests.isLatest(request)) return;
    const entry = catalog.catalog().get(id) ?? placeholderEntry(id);
    const installed = catalog.installedPlugins().find((app) => app.manifest.id === id);
    const link = menuLink(id, href);
    const target = { id, entry, installed, href: link.href, hasAction: link.hasAction };
    const items = appMenuItems({
      installed: installed !== undefined,
      linkHasAction: link.hasAction,
      favorite: favorites.isFavorite(id),
    });
    setMenu({ x, y, target, items });
  }

  const sources = createAppSources({
    read: extensions.getAppSourceInfo,
    openExternal,
    openWithDaemon: (target) => extensions.openExternalTarget("default-app", target),
  });
  const actions = createAppMenuActions({
    opening,
    reloadCatalog: () => catalog.loadAppCatalog(),
    installFromMarket: extensions.installFromMarket,
    getAppSourceInfo: extensions.getAppSourceInfo,
    fetchMarketApp: extensions.fetchMarketApp,
    openExternalTarget: extensions.openExternalTarget,
    uiAddress: (id) => {
      const address = pluginUiUrl(id);
      return address.ok ? address.url : undefined;
    },
    showPluginInForeground: extensions.showPluginInForeground,
    async revealSource(id) {
      await sources.loadSource(id);
      return sources.revealSource(id);
    },
    // The provider settings dialog answers this message for an installed app.
    openProviderSettings: (id) =>
      window.postMessage({ type: OPEN_PROVIDER_SETTINGS, pluginId: id }, window.location.origin),
    uninstallPlugin: extensions.uninstallPlugin,
    isFavorite: favorites.isFavorite,
    setFavorite: favorites.setFavorite,
    copyText,
    confirm: (message, label) => new Promise<boolean>((answer) => setConfirming({ message, label, answer })),
    toast: showToast,
    dispatch,
    closeDialog,
  });

  onMount(() => {
    const onOpenFavorites = () => {
      if (open()) return;
      returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setOpen(true);
    };
    const onAppActions = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (!isRecord(detail) || typeof detail.id !== "string" || !detail.id) return;
      const x = typeof detail.x === "number" ? detail.x : 0;
      const y = typeof detail.y === "number" ? detail.y : 0;
      void openMenu(detail.id, x, y, detail.href);
    };
    window.addEventListener("vask:open-favorites", onOpenFavorites);
    window.addEventListener(APP_ACTIONS_EVENT, onAppActions);
    onCleanup(() => {
      window.removeEventListener("vask:open-favorites", onOpenFavorites);
      window.removeEventListener(APP_ACTIONS_EVENT, onAppActions);
    });
    // Links the daemon was asked to open: the app is brought forward and picks them up itself.
    onCleanup(
      events.subscribe((event) => {
        if (event.type === "ext.app-link.open" && typeof event.pluginId === "string") {
          const id = event.pluginId;
          void linkHost()
            .then((host) => host.focusDesktopLinkApp(id))
            .catch(errorToast);
        } else if (event.type === "__sse.open") {
          void linkHost()
            .then(async (host) => {
              for (const id of await host.pendingDesktopLinkApps())
                void host.focusDesktopLinkApp(id).catch(() => undefined);
            })
            .catch(() => undefined);
        }
      }),
    );
  });

  return (
    <>
      <Show when={open()}>
        <FavoritesDialog
          catalog={catalog}
          favorites={favorites}
          onClose={closeDialog}
          openApp={(id) => void opening.openApp(id).catch(errorToast)}
          openMenu={(id, x, y) => void openMenu(id, x, y)}
          closeMenu={() => setMenu(undefined)}
          toast={showToast}
        />
      </Show>
      <Show when={menu()} keyed>
        {(shown) => (
          <AppActionsMenu
            x={shown.x}
            y={shown.y}
            label={shown.target.entry.name}
            items={shown.items}
            onClose={() => setMenu((current) => (current === shown ? undefined : current))}
            onPick={(action) => void actions.run(action, shown.target)}
          />
        )}
      </Show>
      <Show when={confirming()} keyed>
        {(asked) => (
          <ConfirmDialog
            title={asked.message}
            confirmLabel={asked.label}
            onConfirm={() => asked.answer(true)}
            onClose={() => {
              asked.answer(false);
              setConfirming(undefined);
            }}
          />
        )}
      </Show>
    </>
  );
}
