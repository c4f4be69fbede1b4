import { For, Show, createEffect, createSignal, on, onCleanup, onMount } from "solid-js";
import { applyThemePreference, readThemePreference } from "../boot/theme";
import { usePalettes } from "../display/paletteStore";
import { AppIcon } from "../market/AppIcon";
import { type AppRecord, appIdOf, appNameOf } from "../miniapps/appRecord";
import { pageMiniApps } from "../miniapps/pageMiniApps";
import { currentShellWindow } from "../native/bridge";
import { reportActiveTab } from "../services/daemon/appPane";
import type { InstalledPlugin } from "../services/daemon/extTypes";
import * as extensions from "../services/daemon/extensions";
import { useExtensionEvents } from "../services/daemon/extensionEvents";
import { SETTINGS_LOCAL_CACHE_KEY } from "../settings/settingsStore";
import { systemClock } from "../shared/clock";
import { ToastHost } from "../ui/toast";
import { AppView } from "../apppane/AppView";
import { createPopoutPageStore } from "./popoutPageStore";
import { MIN_POPOUT_SIZE } from "./mainPopouts";
import { shellPopoutBus, shellPopoutCommands } from "./popoutShell";
import { type DragState, createTabDragController } from "./tabDragController";
import { newPopoutLabel } from "./popoutRegistry";
import { pointerOnScreen } from "./pointerOnScreen";
import { logicalOuterPosition } from "./stripRect";
import "./popout.css";

// A pop-out window's page: a strip of the tabs main assigned to this window and the selected app.

const TAB_PREFIX = "plugin:";

export default function PopoutWindowShell(props: { label: string }) {
  const win = currentShellWindow();
  const mini = pageMiniApps();
  let strip: HTMLDivElement | undefined;
  const page = createPopoutPageStore({
    label: props.label,
    clock: systemClock,
    bus: shellPopoutBus,
    win,
    listApps: () => extensions.listPluginsOrThrow() as Promise<AppRecord[]>,
    strip: () => strip,
  });
  const [drag, setDrag] = createSignal<DragState>({ draggingTabId: null, ghost: null });
  const controller = createTabDragController(
    {
      label: props.label,
      strip: () => strip,
      submitTearOff: (payload) => shellPopoutBus.emit("vask-popout:tear-off", payload),
      submitMove: (payload) => shellPopoutBus.emit("vask-popout:move-tab", payload),
      liveReorder: page.reorder,
      windowSize: () => ({
        width: Math.max(MIN_POPOUT_SIZE.width, window.innerWidth),
        height: Math.max(MIN_POPOUT_SIZE.height, window.innerHeight),
      }),
      tearsWholeWindow: () => page.tabIds().length === 1,
      onDragState: setDrag,
    },
    {
      clock: systemClock,
      bus: shellPopoutBus,
      commands: shellPopoutCommands,
      newLabel: () => newPopoutLabel(systemClock.now()),
      view: window,
      requestFrame: (step) => void requestAnimationFrame(step),
      windowPosition: () => logicalOuterPosition(win),
    },
  );
  // An app main has just brought to the front shows once the daemon reports its new status.
  createEffect(on(useExtensionEvents().changeCounter(), () => void page.readApps(), { defer: true }));
  onCleanup(() => {
    controller.dispose();
    page.dispose();
  });

  const palettes = usePalettes();
  onMount(() => {
    applyThemePreference(readThemePreference());
    // The palette too: the stored one at once, and whichever another window picks later.
    void palettes.initialise();
    onCleanup(palettes.followSettingsCache());
    const onStorage = (e: StorageEvent) => {
      if (e.key === SETTINGS_LOCAL_CACHE_KEY) applyThemePreference(readThemePreference());
    };
    window.addEventListener("storage", onStorage);
    onCleanup(() => window.removeEventListener("storage", onStorage));
    page.start();
  });

  const appOf = (tabId: string): AppRecord | undefined => {
    const id = tabId.startsWith(TAB_PREFIX) ? tabId.slice(TAB_PREFIX.length) : tabId;
    return page.apps().find((app) => appIdOf(app) === id);
  };
  const nameOf = (tabId: string) => {
    const app = appOf(tabId);
    return app ? appNameOf(app) : tabId.replace(TAB_PREFIX, "");
  };
  const selectedApp = () => {
    const tabId = page.selected();
    return tabId ? appOf(tabId) : undefined;
  };

  // Dragging the window by the strip's background.
  const onStripDown = async (e: PointerEvent) => {
    if (e.button !== 0 || !win?.setPosition) return;
    const target = e.target as HTMLElement;
    if (target.closest("[data-tab-id], .vask-popout-traffic")) return;
    let windowAt = await logicalOuterPosition(win).catch(() => undefined);
    if (!windowAt) return;
    const start = pointerOnScreen(windowAt, e);
    const origin = windowAt;
    // The window follows the pointer from where it last put itself (see pointerOnScreen).
    const move = (ev: PointerEvent) => {
      const at = pointerOnScreen(windowAt, ev);
      windowAt = { x: Math.round(origin.x + at.x - start.x), y: Math.round(origin.y + at.y - start.y) };
      void win.setPosition?.(windowAt.x, windowAt.y);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      void page.reportGeometry();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div class="vask-popout-root" data-popout-label={props.label}>
      <div
        ref={strip}
        class="vask-popout-strip"
        classList={{ "vask-popout-strip--dock-target": page.dockTarget() }}
        role="tablist"
        onPointerDown={(e) => void onStripDown(e)}
      >
        <div class="vask-popout-traffic">
          <button
            type="button"
            title="关闭窗口（等同关闭窗内全部标签）"
            aria-label="关闭窗口"
            onClick={() => page.closeWindow()}
          />
          <button type="button" title="最小化" aria-label="最小化" onClick={() => void win?.minimize?.()} />
          <button type="button" title="最大化/还原" aria-label="最大化" onClick={() => void win?.toggleMaximize?.()} />
        </div>
        <For each={page.tabIds()}>
          {(tabId) => {
            let el: HTMLDivElement | undefined;
            const app = () => appOf(tabId);
            return (
              <div
                ref={el}
                role="tab"
                class="vask-popout-tab"
                classList={{ active: page.selected() === tabId, dragging: drag().draggingTabId === tabId }}
                data-tab-id={tabId}
                aria-selected={page.selected() === tabId}
                title={nameOf(tabId)}
                onPointerDown={(e) => controller.startTabDrag({ id: tabId, title: nameOf(tabId) }, e, el)}
                onClick={() => {
                  if (!controller.consumeClickSuppression()) page.select(tabId);
                }}
              >
                <Show when={app()}>{(a) => <AppIcon plugin={a() as InstalledPlugin} size={14} />}</Show>
                <span class="vask-popout-tab-label">{nameOf(tabId)}</span>
                <button
                  type="button"
                  class="vask-popout-tab-close"
                  title={`关闭 ${nameOf(tabId)}`}
                  aria-label={`关闭 ${nameOf(tabId)}`}
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    page.closeTab(tabId);
                  }}
                >
                  ×
                </button>
              </div>
            );
          }}
        </For>
      </div>
      <Show when={drag().ghost}>
        {(ghost) => (
          <div
            class="vask-pane-drag-preview"
            style={{ left: `${ghost().left}px`, top: `${ghost().top}px`, width: `${ghost().width}px` }}
          >
            {nameOf(drag().draggingTabId ?? "")}
          </div>
        )}
      </Show>
      <div class="vask-popout-stage">
        <Show
          when={selectedApp()}
          fallback={<div class="vask-popout-waiting">{page.connected() ? "应用加载中…" : "连接主窗…"}</div>}
        >
          {(app) => (
            <AppView
              apps={[app()]}
              isMobileActive={mini.mobile.isActive}
              loadSource={() => undefined}
              reportActiveTab={(id) => void reportActiveTab(id)}
              focusScope="owned"
            />
          )}
        </Show>
      </div>
      <ToastHost />
    </div>
  );
}
