// The entry. Its order matters: the legacy-storage migration runs while the first import is
// evaluated, before the settings store and the texts read web storage.
import "./boot/migrateFirst";
import { lazy } from "solid-js";
import { render } from "solid-js/web";
import { MainWindow } from "./app/MainWindow";
import { announceBoot } from "./app/announceBoot";
import { AuthGuard } from "./auth/AuthGuard";
import { initFontSize } from "./boot/fontSize";
import { normalizeMainLocation } from "./boot/location";
import { subscribeExtensionNotices } from "./boot/notices";
import { initThemePreference } from "./boot/theme";
import { startThemeSync } from "./boot/themeSync";
import "./i18n";
import { followServiceAddresses, initDesktopRuntime, popoutLabelFromSearch } from "./native/runtime";
import "./styles/entry.css";
import "./ui/ui.css";

const PopoutWindowShell = lazy(() => import("./popout/PopoutWindowShell"));

async function boot(): Promise<void> {
  const popoutLabel = popoutLabelFromSearch(window.location.search);
  if (!popoutLabel) normalizeMainLocation();

  const cleanups: Array<() => void> = [initThemePreference(), initFontSize()];
  window.addEventListener("pagehide", () => cleanups.splice(0).forEach((cleanup) => cleanup()), { once: true });

  const root = document.getElementById("root");
  if (!root) throw new Error("Root element not found");

  const outcome = await initDesktopRuntime();
  // Only now is the daemon's address the one the shell actually started.
  cleanups.push(startThemeSync(), subscribeExtensionNotices(), followServiceAddresses());

  if (popoutLabel) {
    document.body.classList.add("vask-popout-window");
    render(
      () => (
        <AuthGuard>
          <PopoutWindowShell label={popoutLabel} />
        </AuthGuard>
      ),
      root,
    );
  } else {
    render(() => <MainWindow />, root);
  }
  announceBoot(outcome);
}

void boot();
