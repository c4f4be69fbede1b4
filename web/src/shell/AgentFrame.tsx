import { Route, Router } from "@solidjs/router";
import { Match, Show, Switch, createSignal, lazy, onCleanup, onMount } from "solid-js";
import { useComposer } from "../composer/composerStore";
import { type PaletteStore, usePalettes } from "../display/paletteStore";
import { initLanguage, t } from "../i18n";
import { listenDesktop } from "../native/bridge";
import { LISTEN_ONLY_EVENTS } from "../native/commands";
import { useAgentEventHub } from "../sessions/eventHub";
import { useSettings } from "../settings/settingsStore";
import { systemClock } from "../shared/clock";
import { CatchupDialog } from "../timers/CatchupDialog";
import { FriendPickerHost } from "../messages/FriendPickerHost";
import { FavoritesDialogHost } from "../market/favorites/FavoritesDialogHost";
import { useTimers } from "../timers/timersStore";
import { ToastHost, showToast } from "../ui/toast";
import { FrameLayout } from "./FrameLayout";
import { startTimersScheduler } from "./frameServices";
import { useSidebarStores } from "./sidebar/SidebarStoresProvider";
import { useKernelCache } from "../workspaces/kernel";
import { useWorkspaces } from "../workspaces/workspaceStore";
import { WorkspaceAccessDialog } from "../workspaces/WorkspaceAccessDialog";
import { createKernelGate } from "./kernelGate";
import { STANDALONE_MAIN_VIEW_EVENT } from "./standaloneView";
import "./agent-shell.css";

const TimersPage = lazy(() => import("./pages/TimersPage"));
const ProfilePage = lazy(() => import("./pages/ProfilePage"));
const SettingsPage = lazy(() => import("./pages/SettingsPage"));
const AppsPage = lazy(() => import("./pages/AppsPage"));
const MessagesPage = lazy(() => import("./pages/MessagesPage"));
const Sketchpad = lazy(() => import("../sketchpad/Sketchpad"));
const Nothing = () => null;

let kernelServicesStarted = false;

/**
 * Once per window, when the engine first reports the agent kernel: the language, the agent
 * palette, the session notices and the notification-click listener. (Theme and display
 * preferences start with the page's root.) They run as long as the window does.
 */
function startWindowServices(
  settings: ReturnType<typeof useSettings>,
  palettes: PaletteStore,
  startNotifications: () => unknown,
): void {
  if (kernelServicesStarted) return;
  kernelServicesStarted = true;
  void initLanguage(settings);
  void palettes.initialise();
  startNotifications();
  // A shell that shows notifications itself reports their clicks this way.
  void listenDesktop<{ sessionId?: unknown }>(LISTEN_ONLY_EVENTS.notificationClick, (payload) => {
    if (typeof payload?.sessionId === "string" && payload.sessionId)
      window.dispatchEvent(new CustomEvent("vask:open-session", { detail: payload.sessionId }));
  });
}

function KernelGateScreen(props: { unreachable: boolean; retry: () => void }) {
  return (
    <div class="vask-kernel-gate" data-state={props.unreachable ? "unreachable" : "probing"} role="status">
      <Switch>
        <Match when={!props.unreachable}>
          <p>{t("gate.probing")}</p>
        </Match>
        <Match when={props.unreachable}>
          <p>{t("gate.unreachable")}</p>
          <button type="button" class="vask-kernel-gate-retry" onClick={() => props.retry()}>
            {t("common.retry")}
          </button>
        </Match>
      </Switch>
    </div>
  );
}

/** The frame's routes: standalone pages over the agent area, which routes itself in memory. */
function FrameRouter() {
  const workspaces = useWorkspaces();
  const sidebar = useSidebarStores();
  const timers = useTimers();
  onMount(() => {
    // The timers scheduler takes the frame's toasts first and runs while the frame is mounted.
    onCleanup(startTimersScheduler(timers, showToast));
    onCleanup(workspaces.listenForWorkspaceChanges());
    // Every engine request names the current workspace, and the sidebar marks its group.
    void workspaces.refreshWorkspace();
    sidebar.sessionsList.prefetch();
  });
  return (
    <Router base="/agent" root={FrameLayout} explicitLinks>
      <Route path="/" component={Nothing} />
      <Route path="/timers" component={TimersPage} />
      <Route path="/profile/:view?" component={ProfilePage} />
      <Route path="/session/:id" component={Nothing} />
      <Route path="/session/:id/sub/:subagentId" component={Nothing} />
      <Route path="/settings/:section?" component={SettingsPage} />
      <Route path="/apps/:tab?" component={AppsPage} />
      <Route path="/messages/:peerId?" component={MessagesPage} />
      <Route path="*" component={Nothing} />
    </Router>
  );
}

/** The gate has opened: the window's services start, then the router mounts. */
function OpenFrame(props: { settings: ReturnType<typeof useSettings> }) {
  const sidebar = useSidebarStores();
  startWindowServices(props.settings, usePalettes(), sidebar.startNotifications);
  return <FrameRouter />;
}

/**
 * The agent workbench: it waits for the engine to run the agent kernel, then shows the frame. The
 * window's engine event stream is held while it is mounted, and the global overlays sit over it.
 */
export default function AgentFrame() {
  const hub = useAgentEventHub();
  onCleanup(hub.connect());
  const settings = useSettings();
  const kernel = useKernelCache();
  const gate = createKernelGate({ resolveKernel: (force) => kernel.resolveKernel(force), clock: systemClock });
  onCleanup(gate.dispose);
  onMount(() => gate.start());
  const composer = useComposer();
  const [overlay, setOverlay] = createSignal<"sketchpad" | null>(null);
  onCleanup(composer.connect({ openSketchpad: () => setOverlay("sketchpad") }));
  // The sketchpad gives way to a standalone page.
  const onStandalone = (event: Event) => {
    if ((event as CustomEvent<{ standalone?: boolean }>).detail?.standalone) setOverlay(null);
  };
  window.addEventListener(STANDALONE_MAIN_VIEW_EVENT, onStandalone);
  onCleanup(() => window.removeEventListener(STANDALONE_MAIN_VIEW_EVENT, onStandalone));
  return (
    <div class="vask-agent-shell">
      <Switch fallback={<KernelGateScreen unreachable={gate.state() === "unreachable"} retry={gate.retry} />}>
        <Match when={gate.state() === "rud"}>
          <OpenFrame settings={settings} />
        </Match>
      </Switch>
      {/* The global overlays; the other areas' dialogs join them here as they come. */}
      <WorkspaceAccessDialog />
      <CatchupDialog />
      <FriendPickerHost />
      <FavoritesDialogHost />
      <Show when={overlay() === "sketchpad"}>
        <Sketchpad
          onClose={() => setOverlay(null)}
          insert={(sketch) => composer.offerSketch(sketch)}
          canSeeImages={() => composer.sketchSeenByModel()}
        />
      </Show>
      <ToastHost />
    </div>
  );
}
