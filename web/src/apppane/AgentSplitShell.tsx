import PanelRight from "lucide-solid/icons/panel-right";
import Maximize2 from "lucide-solid/icons/maximize-2";
import Minimize2 from "lucide-solid/icons/minimize-2";
import { Show, createEffect, createMemo, createResource, createSignal, on, onCleanup, onMount } from "solid-js";
import { detectWindowPlatform } from "../chrome/platform";
import { useAppUpdates } from "../market/appUpdatesStore";
import { useFavorites } from "../market/favoritesStore";
import { FrameSync } from "../miniapps/FrameSync";
import { type AppRecord, appIdOf, appNameOf } from "../miniapps/appRecord";
import { useExtensionEvents } from "../services/daemon/extensionEvents";
import { isRecord } from "../shared/json";
import AgentFrame from "../shell/AgentFrame";
import { STANDALONE_MAIN_VIEW_EVENT, isBesidePageRequest } from "../shell/standaloneView";
import { matchShortcut, shortcutLabel } from "../shell/shortcuts";
import { type FriendsPaneRequest, builtinTitle } from "./BuiltinPane";
import { EmptyPaneHome, PaneContent } from "./PaneContent";
import { PaneTabStrip, type StripTab, stripLabel } from "./PaneTabStrip";
import { type MenuAction, type MenuRequest, TabMenu } from "./TabMenu";
import { createAppPaneServices, popoutAvailable } from "./appPaneServices";
import { REFRESH_EVENT } from "./appPaneStore";
import { launcherCandidates, readUsageCounts } from "./launcherList";
import { installPaneKeys } from "./paneKeys";
import { appTabId, builtinPaneRequest, isBuiltinId, normalizeGroups } from "./paneGroups";
import { sizeTier } from "./paneWidth";
import { AccessDialogHost } from "../market/access/AccessDialogHost";
import { TipDialogHost } from "../market/tips/TipDialogHost";
import "./appPane.css";

// The agent screen: the agent frame on the left, the app pane on the right, and a resizer between.

const EDGE_TRIGGER = 32;
const BODY_CLASSES = [
  "vask-preview-fullscreen",
  "vask-standalone-main-view",
  "vask-right-pane-open",
  "vask-ext-pane-resizing",
  "vask-panel-dragging",
] as const;

const eventDetail = (e: Event) => (e as CustomEvent<unknown>).detail;

export default function AgentSplitShell() {
  const platform =
    detectWindowPlatform(navigator.platform ?? "", navigator.userAgent ?? "") === "macos" ? "macos" : "other";
  const appUpdates = useAppUpdates();
  const favorites = useFavorites();
  const extensionEvents = useExtensionEvents();
  let root!: HTMLDivElement;
  let leftPane!: HTMLDivElement;
  let chatPane!: HTMLDivElement;
  let rightPane!: HTMLDivElement;
  const services = createAppPaneServices({
    updates: appUpdates,
    renderedWidth: () => chatPane?.getBoundingClientRect().width || undefined,
    rightPane: () => rightPane,
  });
  const popouts = services.popouts;
  const { layout, pane, sources, depsInstall, mobile } = services;
  const [friendsRequest, setFriendsRequest] = createSignal<FriendsPaneRequest>({ action: "friends" });
  const [menu, setMenu] = createSignal<MenuRequest | undefined>();
  const [edgeDragging, setEdgeDragging] = createSignal(false);
  // The home's marketplace list: its first five are the popular apps, and it marks the user's own.
  const [market] = createResource(services.marketList, { initialValue: [] });
  const marketEntry = (id: string) => market().find((entry) => entry.id === id);

  // The app list: loaded at mount and whenever the daemon says an app changed.
  const changes = extensionEvents.changeCounter();
  createEffect(on(changes, () => void pane.loadList()));
  onCleanup(
    extensionEvents.subscribe((event) => {
      const id = typeof event.pluginId === "string" ? event.pluginId : "";
      if (!id) return;
      if (event.type === "ext.ui.focus") void pane.focusFromDaemon(id, false);
      else if (event.type === "ext.ui.show-mobile") void pane.focusFromDaemon(id, true);
      else if (event.type === "ext.code.changed") void pane.rereadApp(id);
    }),
  );
  createEffect(() => {
    layout.groups();
    layout.rightPaneOpen();
    layout.standalone();
    pane.syncMobilePreviews();
  });

  // Window events from the rest of the page.
  const listeners: Array<[string, (e: Event) => void]> = [
    ["vask:toggle-right-pane", () => layout.toggleRightPane()],
    [
      "vask:ext.focus",
      (e) => {
        const detail = eventDetail(e);
        if (!isRecord(detail) || typeof detail.pluginId !== "string" || !detail.pluginId) return;
        const id = detail.pluginId;
        // A tab living in a pop-out window is shown there; a stale record gives it back to the pane.
        if (!popouts) pane.focusApp(id);
        else
          pane.focusApp(id, (app) => {
            void popouts.main.focusInPopout(app).then((inPopout) => inPopout || layout.showApp(app));
          });
      },
    ],
    [
      "vask:openBuiltinPane",
      (e) => {
        const request = builtinPaneRequest(eventDetail(e));
        if (!request) return;
        if (request.action === "friends") setFriendsRequest({ ...request });
        layout.showBuiltin(request.action, { besidePage: isBesidePageRequest(e) });
      },
    ],
    [
      STANDALONE_MAIN_VIEW_EVENT,
      (e) => {
        const detail = eventDetail(e);
        if (isRecord(detail)) layout.setStandalone(detail.standalone === true);
      },
    ],
    ["vask:exit-preview-fullscreen", () => layout.exitFullscreen()],
    [
      "vask:ensure-agent-pane-width",
      (e) => {
        const detail = eventDetail(e);
        layout.ensureAgentWidth(isRecord(detail) ? detail.minWidth : undefined);
      },
    ],
  ];
  for (const [name, handler] of listeners) window.addEventListener(name, handler);
  onCleanup(() => {
    for (const [name, handler] of listeners) window.removeEventListener(name, handler);
  });

  // Recorded pop-out windows that are not open come back where they were.
  onMount(() => void popouts?.main.restore());

  // Width: the layout root's size settles the ratio once and decides compact mode.
  onMount(() => {
    const observe = () => layout.observeWidth(root.getBoundingClientRect().width);
    const resize = new ResizeObserver(observe);
    resize.observe(root);
    const classes = new MutationObserver(observe);
    classes.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    observe();
    onCleanup(() => {
      resize.disconnect();
      classes.disconnect();
    });
  });
  createEffect(() => {
    const px = `${layout.paneWidth()}px`;
    root.style.setProperty("--vask-chat-pane-width", px);
    document.documentElement.style.setProperty("--vask-chat-pane-width", px);
  });
  createEffect(() => {
    const body = document.body.classList;
    const fullscreen = layout.previewFullscreen();
    const standalone = layout.standalone();
    body.toggle("vask-preview-fullscreen", fullscreen && !standalone);
    body.toggle("vask-standalone-main-view", standalone);
    body.toggle("vask-right-pane-open", layout.rightPaneOpen() && !fullscreen && !standalone);
    body.toggle("vask-ext-pane-resizing", layout.resizing());
    body.toggle("vask-panel-dragging", edgeDragging());
  });
  onCleanup(() => document.body.classList.remove(...BODY_CLASSES));

  // Keys: backquote toggles the pane under the pointer, and the right-pane chord.
  onCleanup(
    installPaneKeys({
      enabled: () => !layout.standalone() && !layout.resizing(),
      leftPane: () => leftPane,
      rightPane: () => rightPane,
      toggleRightPane: layout.toggleRightPane,
      toggleFill: layout.toggleFill,
      platform,
    }),
  );
  const onChord = (e: KeyboardEvent) => {
    if (e.defaultPrevented || matchShortcut(e, platform)?.id !== "layout.toggleRightPane") return;
    e.preventDefault();
    layout.toggleRightPane();
  };
  document.addEventListener("keydown", onChord);
  onCleanup(() => document.removeEventListener("keydown", onChord));

  // The resizer, dragged with the pointer.
  const onResizerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    const rootLeft = root.getBoundingClientRect().left;
    const offset = e.clientX - rootLeft - layout.currentWidth();
    if (!layout.startDrag()) return;
    root.setPointerCapture?.(e.pointerId);
    const xOf = (ev: PointerEvent) => ev.clientX - rootLeft - offset;
    const move = (ev: PointerEvent) => layout.moveDrag(xOf(ev));
    const stop = () => {
      root.removeEventListener("pointermove", move);
      root.removeEventListener("pointerup", up);
      root.removeEventListener("pointercancel", cancel);
      root.removeEventListener("lostpointercapture", cancel);
      window.removeEventListener("blur", cancel);
    };
    const up = (ev: PointerEvent) => {
      stop();
      layout.endDrag(xOf(ev), ev.clientX);
    };
    const cancel = () => {
      stop();
      layout.cancelDrag();
    };
    root.addEventListener("pointermove", move);
    root.addEventListener("pointerup", up);
    root.addEventListener("pointercancel", cancel);
    root.addEventListener("lostpointercapture", cancel);
    window.addEventListener("blur", cancel);
  };
  const onResizerKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight" && e.key !== "Home" && e.key !== "End") return;
    if (layout.resizeByKey(e.key, e.shiftKey)) e.preventDefault();
  };

  // Edge gestures: pull the app pane in from the right edge, or the agent back from the left.
  let endEdge: (() => void) | undefined;
  const onEdgeDown = (side: "app" | "agent") => (e: PointerEvent) => {
    if (e.pointerType !== "mouse" || e.button !== 0) return;
    endEdge?.();
    const target = e.currentTarget as HTMLElement;
    target.setPointerCapture?.(e.pointerId);
    const start = { x: e.clientX, y: e.clientY };
    const wasAuto = layout.autoFullscreen();
    let triggered = false;
    setEdgeDragging(true);
    const block = (ev: Event) => ev.preventDefault();
    document.addEventListener("selectstart", block);
    window.getSelection()?.removeAllRanges();
    const swallowClick = (ev: Event) => {
      ev.preventDefault();
      ev.stopPropagation();
    };
    const move = (ev: PointerEvent) => {
      if (triggered) return;
      const dx = ev.clientX - start.x;
      const dy = ev.clientY - start.y;
      const along = side === "app" ? -dx : dx;
      if (along < EDGE_TRIGGER || Math.abs(dx) <= 1.2 * Math.abs(dy)) return;
      triggered = true;
      window.addEventListener("click", swallowClick, true);
      if (side === "app") layout.toggleRightPane();
      else layout.exitFullscreen();
    };
    const finish = (completed: boolean) => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", onUp);
      target.removeEventListener("pointercancel", onCancel);
      target.removeEventListener("lostpointercapture", onCancel);
      document.removeEventListener("selectstart", block);
      setEdgeDragging(false);
      endEdge = undefined;
      if (triggered) setTimeout(() => window.removeEventListener("click", swallowClick, true), 0);
      if (triggered && !completed) {
        if (side === "app") {
          if (layout.rightPaneOpen()) layout.toggleRightPane();
        } else layout.restoreFullscreen(wasAuto);
      }
    };
    const onUp = () => finish(true);
    const onCancel = () => finish(false);
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", onUp);
    target.addEventListener("pointercancel", onCancel);
    target.addEventListener("lostpointercapture", onCancel);
    endEdge = () => finish(false);
  };
  onCleanup(() => endEdge?.());

  // Tabs of the right pane.
  const stripTabs = createMemo((): StripTab[] =>
    layout.groups().right.tabs.map((tab) => {
      const app = tab.kind === "plugin" && tab.pluginId ? pane.appFor(tab.pluginId) : undefined;
      const id = tab.pluginId ?? "";
      const entry = id ? marketEntry(id) : undefined;
      // Private: so listed in the marketplace, or an app of one's own that was never published.
      const isPrivate = !!app && (entry ? entry.visibility === "private" : sources.hasSource(id));
      return {
        tab,
        app,
        label: stripLabel(tab, app, (id) => (isBuiltinId(id) ? builtinTitle(id) : id)),
        isPrivate,
        lockTitle: isPrivate
          ? services.dialogs.accessSummary({ id, owned: !entry || entry.owned === true, unpublished: !entry })
          : undefined,
        updating: !!tab.pluginId && pane.updates()[tab.pluginId]?.phase === "updating",
      };
    }),
  );
  const activate = (id: string) => {
    const groups = layout.groups();
    layout.setGroups({ ...groups, right: { ...groups.right, activeTabId: id } });
  };
  const moveTab = (id: string, index: number) => {
    const groups = layout.groups();
    const tabs = groups.right.tabs;
    const tab = tabs.find((t) => t.id === id);
    if (!tab) return;
    const from = tabs.indexOf(tab);
    const rest = tabs.filter((t) => t !== tab);
    const at = Math.max(0, Math.min(rest.length, index > from ? index - 1 : index));
    rest.splice(at, 0, tab);
    layout.setGroups(normalizeGroups({ ...groups, right: { ...groups.right, tabs: rest } }));
  };

  const rightApps = () =>
    layout
      .groups()
      .right.tabs.filter((t) => t.kind === "plugin" && t.pluginId)
      .map((t) => pane.appFor(t.pluginId!))
      .filter((a): a is AppRecord => !!a);
  const candidates = () => launcherCandidates(pane.apps(), favorites.isFavorite, readUsageCounts(services.storage));

  const openTabMenu = (item: StripTab, x: number, y: number) => {
    const app = item.app!;
    const id = appIdOf(app);
    void sources.loadSource(id);
    const manifest = app.manifest ?? {};
    const providers = manifest.providers;
    setMenu({
      mode: "tab",
      x,
      y,
      app,
      tabs: rightApps(),
      hasProviders: isRecord(providers)
        ? Object.keys(providers).length > 0
        : Array.isArray(providers) && providers.length > 0,
      tipAvailable: marketEntry(id)?.owned !== true,
      accessManageAvailable: marketEntry(id)?.owned === true,
      mobileAvailable: !!(manifest.ui as { mobile?: unknown } | undefined)?.mobile,
      mobilePreviewActive: mobile.isActive(id),
      popoutAvailable: popoutAvailable(),
      hasSource: sources.hasSource(id),
      updating: pane.updates()[id]?.phase === "updating",
    });
  };

  const runAction = async (kind: MenuAction, app: AppRecord) => {
    const id = appIdOf(app);
    const refresh = () => services.dispatch(REFRESH_EVENT, { pluginId: id });
    switch (kind) {
      case "refresh":
        return refresh();
      case "update":
        return pane.updateInPlace(id);
      case "update-deps": {
        const answer = await depsInstall.installDeps(id);
        const failed = answer?.data && Array.isArray(answer.data.failed) ? answer.data.failed.length : 0;
        if (!answer || !answer.success) services.toast("更新依赖失败，请稍后重试，或在依赖管理面板查看详情", "error");
        else if (failed > 0)
          services.toast(`部分依赖未安装成功（${failed} 个），应用可能仍报错；可在依赖管理面板重试`, "error");
        return refresh();
      }
      case "open-in-browser":
        return services.openInBrowser(id);
      case "reveal-source": {
        const result = await sources.revealSource(id);
        if (result.ok) services.toast(`已打开源码目录（${result.via}）`, "success");
        else services.toast(result.error || "打开源码目录失败", "error");
        return;
      }
      case "uninstall":
        return pane.uninstall(id);
      case "background":
        return pane.background(id);
      case "hibernate":
        return pane.hibernate(id);
      case "disable":
        return pane.disable(id);
      case "close":
        return pane.closeTab(appTabId(id));
      case "close-left":
      case "close-right":
      case "close-others":
        return pane.closeMany(kind, id);
      case "preview-mobile":
        return mobile.toggle(id);
      case "ai-settings":
        // The provider settings dialog answers this message for the listed app.
        return window.postMessage({ type: "vask:openProviderSettings", pluginId: id }, window.location.origin);
      case "tip": {
        const named = app.manifest?.author?.name;
        const author = typeof named === "string" ? named.trim() : "";
        return services.dialogs.openTip({ id, name: appNameOf(app), author: author || appNameOf(app) });
      }
      case "manage-access":
        return services.dialogs.openAccess({ id, name: appNameOf(app) });
      case "popout":
        return popouts?.main.popOut(id);
    }
  };

  const openApp = (id: string) => {
    setMenu(undefined);
    void pane.openApp(id);
  };
  const openApps = () => window.dispatchEvent(new CustomEvent("vask:open-apps"));
  const shortcutText = () => shortcutLabel("layout.toggleRightPane", platform);
  const rightLabel = () => (layout.rightPaneOpen() ? "关闭右侧分屏" : "打开右侧分屏");

  return (
    <div
      ref={root}
      class="vask-ext-main"
      classList={{
        "vask-ext-main--preview-fullscreen": layout.previewFullscreen(),
        "vask-ext-main--right-pane-closed": !layout.rightPaneOpen() || layout.standalone(),
        "vask-ext-main--agent-exclusive": layout.standalone(),
        "vask-ext-main--compact": layout.compact(),
        "vask-ext-main--resizing": layout.resizing(),
        "vask-ext-main--app-drag-collapsed": layout.appDragCollapsed(),
        "vask-ext-main--agent-drag-collapsed": layout.agentDragCollapsed(),
      }}
    >
      <div ref={leftPane} class="vask-agent-split-left" tabIndex={-1}>
        <div ref={chatPane} class="vask-ext-chat-pane">
          <AgentFrame />
        </div>
      </div>
      <Show when={layout.resizerShown()}>
        <div
          class="vask-ext-resizer"
          role="separator"
          aria-label="调整会话区和应用预览区宽度"
          aria-orientation="vertical"
          tabIndex={0}
          aria-valuenow={Math.round(layout.currentWidth())}
          onPointerDown={onResizerDown}
          onKeyDown={onResizerKey}
        />
      </Show>
      <div
        ref={rightPane}
        class="vask-ext-right-pane"
        tabIndex={-1}
        data-size-tier={sizeTier(layout.layoutWidth() - layout.paneWidth())}
        aria-hidden={layout.standalone() ? "true" : undefined}
        hidden={!layout.rightPaneOpen() || layout.standalone() || undefined}
      >
        <PaneTabStrip
          tabs={stripTabs()}
          activeTabId={layout.groups().right.activeTabId}
          appTabsDraggable={!popouts}
          popoutDrag={
            popouts && {
              start: (tab, e, el) => popouts.controller.startTabDrag(tab, e, el),
              consumeClickSuppression: popouts.controller.consumeClickSuppression,
              state: popouts.drag(),
              dockTarget: popouts.dockTarget(),
            }
          }
          paneElement={() => rightPane}
          onActivate={activate}
          onClose={(id) => void pane.closeTab(id)}
          onMove={moveTab}
          onTabMenu={openTabMenu}
          onBlankMenu={(x, y) => setMenu({ mode: "blank", x, y, candidates: candidates() })}
          onOtherContextMenu={() => setMenu(undefined)}
        />
        <PaneContent
          tabs={layout.groups().right.tabs}
          activeTabId={layout.groups().right.activeTabId}
          pane={pane}
          friendsRequest={friendsRequest()}
          isMobileActive={mobile.isActive}
          loadSource={(id) => void sources.loadSource(id)}
          reportActiveTab={(id) => void services.reportActiveTab(id)}
          home={() => (
            <EmptyPaneHome
              popular={market().slice(0, 5)}
              candidates={candidates()}
              isOpenable={(id) => pane.apps().some((a) => appIdOf(a) === id && !!a.manifest?.ui)}
              open={openApp}
              openApps={openApps}
            />
          )}
        />
      </div>
      <Show when={!layout.standalone()}>
        <div class="vask-layout-controls" role="group" aria-label="布局控制">
          <button
            type="button"
            class="vask-layout-control"
            aria-keyshortcuts="`"
            title={`${rightLabel()} · ${shortcutText()}`}
            aria-label={rightLabel()}
            aria-pressed={layout.rightPaneOpen()}
            onKeyDown={(e) => e.key === " " && e.preventDefault()}
            onClick={() => layout.toggleRightPane()}
          >
            <PanelRight size={16} class={layout.rightPaneOpen() ? "is-open" : undefined} />
          </button>
          <Show when={layout.rightPaneOpen()}>
            <button
              type="button"
              class="vask-layout-control"
              aria-keyshortcuts="`"
              title={layout.previewFullscreen() ? "还原分屏" : "应用占满"}
              aria-label={layout.previewFullscreen() ? "还原分屏" : "应用占满"}
              aria-pressed={layout.previewFullscreen()}
              onKeyDown={(e) => e.key === " " && e.preventDefault()}
              onClick={() => layout.toggleFill()}
            >
              <Show when={layout.previewFullscreen()} fallback={<Maximize2 size={16} />}>
                <Minimize2 size={16} />
              </Show>
            </button>
          </Show>
        </div>
      </Show>
      <Show when={!layout.rightPaneOpen() && !layout.standalone()}>
        <div class="vask-app-reveal-edge" onPointerDown={onEdgeDown("app")} />
      </Show>
      <Show when={layout.previewFullscreen() && !layout.standalone()}>
        <div class="vask-agent-reveal-edge" onPointerDown={onEdgeDown("agent")} />
      </Show>
      {/* One app list feeds the tabs and the frames of background apps. */}
      <FrameSync apps={pane.apps} />
      <Show when={menu()}>
        {(request) => (
          <TabMenu
            request={request()}
            onClose={() => setMenu(undefined)}
            onAction={(kind, app) => void runAction(kind, app)}
            onPick={(id) => void pane.openApp(id)}
          />
        )}
      </Show>
      <TipDialogHost />
      <AccessDialogHost />
    </div>
  );
}
