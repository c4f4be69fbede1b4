// The entry. Its order matters: the legacy-storage migration runs while the first import is
// evaluated, before the settings store and the texts read web storage.
import "./boot/migrateFirst";
import { createRoot, lazy } from "solid-js";
import { render } from "solid-js/web";
import { MainWindow } from "./app/MainWindow";
import { PageRoot } from "./app/PageRoot";
import { announceBoot } from "./app/announceBoot";
import { createPageStores } from "./app/pageStores";
import { AuthGuard } from "./auth/AuthGuard";
import { initFontSize } from "./boot/fontSize";
import { normalizeMainLocation } from "./boot/location";
import { subscribeExtensionNotices } from "./boot/notices";
import { initThemePreference } from "./boot/theme";
import { startThemeSync } from "./boot/themeSync";
import { adoptLanguage } from "./i18n";
import { subscribeExtensionFrameEvents } from "./miniapps/extensionFrameEvents";
import { pageMiniApps } from "./miniapps/pageMiniApps";
import { followServiceAddresses, initDesktopRuntime, popoutLabelFromSearch } from "./native/runtime";
import "./styles/entry.css";
import "./ui/ui.css";

const PopoutWindowShell = lazy(() => import("./popout/PopoutWindowShell"));

async function boot(): Promise<void> {
  const popoutLabel = popoutLabelFromSearch(window.location.search);
  if (!popoutLabel) normalizeMainLocation();

  const life = new AbortController();
  const cleanups: Array<() => void> = [initThemePreference(), initFontSize(), () => life.abort()];
  window.addEventListener("pagehide", () => cleanups.splice(0).forEach((cleanup) => cleanup()), { once: true });

  const root = document.getElementById("root");
  if (!root) throw new Error("Root element not found");

  const outcome = await initDesktopRuntime();
  // Only now is the daemon's address the one the shell actually started.
  const stores = createRoot((dispose) => {
    cleanups.push(dispose);
    return createPageStores(life.signal);
  });
  // The first screen already speaks the language last used (the settings start from their cache).
  adoptLanguage(stores.settings);
  cleanups.push(
    startThemeSync({ subscribe: stores.extensionEvents.subscribe }),
    subscribeExtensionNotices(stores.extensionEvents),
    subscribeExtensionFrameEvents(stores.extensionEvents, () => pageMiniApps().registry),
    followServiceAddresses(),
  );

  if (popoutLabel) document.body.classList.add("vask-popout-window");
  render(
    () => (
      <PageRoot stores={stores}>
        {popoutLabel ? (
          <AuthGuard>
            <PopoutWindowShell label={popoutLabel} />
          </AuthGuard>
        ) : (
          <MainWindow />
        )}
      </PageRoot>
    ),
    root,
  );
  announceBoot(outcome);
}

void boot();
