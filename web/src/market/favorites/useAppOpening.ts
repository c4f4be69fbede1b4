import { enablePlugin, showPluginInForeground } from "../../services/daemon/extensions";
import { type AppCatalogStore, useAppCatalog } from "../appCatalogStore";
import { type AppOpening, createAppOpening } from "./appOpening";

// Opening apps and app links from anywhere inside the page: the favourites dialog, its menu, and the
// app chips of the composer and the transcript. The link host is loaded on first use.

const dispatch = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));

export function useAppOpening(): AppOpening {
  return appOpeningFor(useAppCatalog());
}

/** The same, for the page's stores, made outside any component. */
export function appOpeningFor(catalog: Pick<AppCatalogStore, "loadAppCatalog" | "installedPlugins">): AppOpening {
  return createAppOpening({
    async loadInstalled() {
      await catalog.loadAppCatalog();
      return catalog.installedPlugins();
    },
    enablePlugin,
    showPluginInForeground,
    requestDesktopAppLink: async (href) => (await import("../../miniapps/app-link-host")).requestDesktopAppLink(href),
    dispatch,
  });
}
