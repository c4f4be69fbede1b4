import Maximize2 from "lucide-solid/icons/maximize-2";
import Minimize2 from "lucide-solid/icons/minimize-2";
import Minus from "lucide-solid/icons/minus";
import PanelLeft from "lucide-solid/icons/panel-left";
import X from "lucide-solid/icons/x";
import { Show, createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { sidebarControl, sidebarShown } from "../shell/sidebarState";
import { t } from "../i18n";
import { currentShellWindow } from "../native/bridge";
import type { ShellWindow } from "../native/contract";
import { DRAG_REGION_ATTRIBUTE } from "../native/contract";
import { createRefreshSchedule, detectWindowPlatform } from "./platform";
import "./chrome.css";

const BODY_CLASSES = [
  "vask-frameless-window",
  "vask-window-platform-mac",
  "vask-window-platform-custom",
  "vask-window-platform-macos",
  "vask-window-platform-windows",
  "vask-window-platform-linux",
  "vask-window-platform-unknown",
  "vask-window-active",
  "vask-window-inactive",
  "vask-window-fullscreen",
  "vask-window-expanded",
];

async function query(op: (() => Promise<boolean>) | undefined): Promise<boolean> {
  try {
    return op ? (await op()) === true : false;
  } catch {
    return false;
  }
}

// A press on a button must never reach the drag area behind it.
const swallow = (event: Event) => {
  event.preventDefault();
  event.stopPropagation();
};

/** The main window's own title bar: drag area, sidebar toggle and window controls. */
export function WindowChrome() {
  const win = currentShellWindow();
  return <Show when={win}>{(w) => <Chrome win={w()} />}</Show>;
}

function Chrome(props: { win: ShellWindow }) {
  const win = props.win;
  const platform = detectWindowPlatform(navigator.platform ?? "", navigator.userAgent ?? "");
  const mac = platform === "macos";
  const showToggle = new URLSearchParams(window.location.search).get("shell") !== "legacy";
  const [fullscreen, setFullscreen] = createSignal(false);
  const [maximized, setMaximized] = createSignal(false);
  const [active, setActive] = createSignal(document.hasFocus());
  const [previewFullscreen, setPreviewFullscreen] = createSignal(
    document.body.classList.contains("vask-preview-fullscreen"),
  );
  const expanded = () => fullscreen() || maximized();

  const refresh = () => {
    void Promise.all([query(win.isFullscreen?.bind(win)), query(win.isMaximized?.bind(win))]).then(([full, max]) => {
      setFullscreen(full);
      setMaximized(max);
    });
  };
  const schedule = createRefreshSchedule(refresh);

  const syncBody = () => {
    const body = document.body.classList;
    body.add(
      "vask-frameless-window",
      mac ? "vask-window-platform-mac" : "vask-window-platform-custom",
      `vask-window-platform-${platform}`,
    );
    body.toggle("vask-window-active", active());
    body.toggle("vask-window-inactive", !active());
    body.toggle("vask-window-fullscreen", fullscreen());
    body.toggle("vask-window-expanded", expanded());
  };

  const act = async (action: () => Promise<void> | undefined) => {
    try {
      await action();
    } catch (error) {
      console.error("[VaskDesktop] window action failed", error);
    }
    schedule.trigger();
  };
  const minimize = () => act(() => win.minimize?.());
  const expand = () =>
    act(() => (mac && fullscreen() && win.setFullscreen ? win.setFullscreen(false) : win.toggleMaximize?.()));
  const close = () => act(() => win.close?.());

  const toggleSidebar = (button: HTMLButtonElement) => {
    button.focus({ preventScroll: true });
    if (!document.body.classList.contains("vask-preview-fullscreen")) {
      sidebarControl()?.toggle();
      return;
    }
    window.dispatchEvent(new CustomEvent("vask:exit-preview-fullscreen"));
    const reopen = () => {
      if (!sidebarShown()) sidebarControl()?.open();
    };
    reopen();
    requestAnimationFrame(() => {
      reopen();
      requestAnimationFrame(reopen);
    });
  };

  onMount(() => {
    const unlisteners: Array<Promise<() => void>> = [];
    const readFocus = () => setActive(document.hasFocus());
    unlisteners.push(win.onResized(() => schedule.trigger()));
    unlisteners.push(win.onScaleChanged(() => schedule.trigger()));
    unlisteners.push(win.onFocusChanged((focused) => setActive(focused)));
    const onResize = () => schedule.trigger();
    window.addEventListener("resize", onResize);
    window.addEventListener("focus", readFocus);
    window.addEventListener("blur", readFocus);
    document.addEventListener("visibilitychange", readFocus);
    const observer = new MutationObserver(() =>
      setPreviewFullscreen(document.body.classList.contains("vask-preview-fullscreen")),
    );
    observer.observe(document.body, { attributes: true, attributeFilter: ["class"] });
    refresh();
    onCleanup(() => {
      schedule.cancel();
      observer.disconnect();
      window.removeEventListener("resize", onResize);
      window.removeEventListener("focus", readFocus);
      window.removeEventListener("blur", readFocus);
      document.removeEventListener("visibilitychange", readFocus);
      for (const pending of unlisteners)
        void pending.then(
          (off) => off(),
          () => undefined,
        );
      document.body.classList.remove(...BODY_CLASSES);
    });
  });

  createEffect(syncBody);

  const shown = () => sidebarShown() && !previewFullscreen();
  const sidebarLabel = () => (shown() ? t("nav.closeMenu") : t("nav.openMenu"));
  const drag = { [DRAG_REGION_ATTRIBUTE]: "" };

  return (
    <header class={`vask-window-chrome ${mac ? "vask-window-chrome--mac" : "vask-window-chrome--custom"}`}>
      <Show when={showToggle}>
        <div class="vask-window-chrome-agent-toggle">
          <button
            type="button"
            class="vask-window-chrome-button"
            aria-controls="vask-agent-sidebar"
            aria-expanded={shown() ? "true" : "false"}
            aria-label={sidebarLabel()}
            title={sidebarLabel()}
            on:pointerdown={swallow}
            on:mousedown={swallow}
            onClick={(event) => toggleSidebar(event.currentTarget)}
          >
            <PanelLeft size={15} aria-hidden="true" />
          </button>
        </div>
      </Show>
      {/* The shell's page script turns a press here into a window move and a double click into
          a maximize toggle, so the bar adds no double-click handler of its own. */}
      <div class="vask-window-chrome-drag" {...drag} />
      <Show when={!mac}>
        <div class="vask-window-chrome-controls" role="group" aria-label={t("window.controls")}>
          <button
            type="button"
            class="vask-window-control vask-window-control--minimize"
            aria-label={t("window.minimize")}
            title={t("window.minimize")}
            on:pointerdown={swallow}
            on:mousedown={swallow}
            onClick={minimize}
          >
            <Minus size={14} aria-hidden="true" />
          </button>
          <button
            type="button"
            class="vask-window-control vask-window-control--expand"
            aria-label={expanded() ? t("window.restore") : t("window.maximize")}
            title={expanded() ? t("window.restore") : t("window.maximize")}
            on:pointerdown={swallow}
            on:mousedown={swallow}
            onClick={expand}
          >
            <Show when={expanded()} fallback={<Maximize2 size={13} aria-hidden="true" />}>
              <Minimize2 size={13} aria-hidden="true" />
            </Show>
          </button>
          <button
            type="button"
            class="vask-window-control vask-window-control--close"
            aria-label={t("window.close")}
            title={t("window.close")}
            on:pointerdown={swallow}
            on:mousedown={swallow}
            onClick={close}
          >
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      </Show>
    </header>
  );
}
