import { type RouteSectionProps, createMemoryHistory, useLocation, useNavigate } from "@solidjs/router";
import { Show, createEffect, createSignal, on, onCleanup, onMount } from "solid-js";
import { detectWindowPlatform } from "../chrome/platform";
import { webStorage } from "../native/storage";
import { systemClock } from "../shared/clock";
import { showToast } from "../ui/toast";
import { AgentArea } from "./AgentArea";
import { DeepLinks } from "./DeepLinks";
import { FrameSidebar } from "./FrameSidebar";
import { FrameSidebarContent } from "./FrameSidebarContent";
import { AgentFrameProvider } from "./frameContext";
import { registerFrameNavigation } from "./frameNavigation";
import { addFriendByInvite } from "./frameServices";
import { listenSwipes } from "./gestures";
import {
  afterBrowserMove,
  initialAgentLocation,
  isSettingsRoute,
  isStandalone,
  navigationStep,
  stripAgentBase,
} from "./routing";
import { matchShortcut, shortcutLabel } from "./shortcuts";
import { WIDE_QUERY, createSidebarController } from "./sidebarLayout";
import { connectSidebarControl } from "./sidebarState";
import { listenFrameEvents } from "./windowEvents";

const dispatch = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));

const LONG_SWIPE_MS = 500;

/**
 * The frame: the sidebar in its current form beside or over the agent area, and the standalone
 * page of the browser location drawn over the agent area, which keeps its own location meanwhile.
 */
export function FrameLayout(props: RouteSectionProps) {
  const location = useLocation();
  const goBrowser = useNavigate();
  const browser = () => location.pathname + location.search + location.hash;
  const platform =
    detectWindowPlatform(navigator.platform ?? "", navigator.userAgent ?? "") === "macos" ? "macos" : "other";

  const history = createMemoryHistory();
  history.set({ value: initialAgentLocation(browser()), replace: true });
  const standalone = () => isStandalone(browser());

  const navigate = (to: string, options?: { replace?: boolean }) => {
    const step = navigationStep(browser(), stripAgentBase(to));
    if (step.agent !== undefined && step.agent !== history.get())
      history.set({ value: step.agent, replace: !!options?.replace });
    if (step.browser && step.browser.to !== stripAgentBase(browser()))
      goBrowser(step.browser.to, { replace: step.browser.replace || !!options?.replace });
  };
  const returnToAgentContent = () => {
    if (standalone()) goBrowser(history.get(), { replace: true });
  };
  createEffect(
    on(browser, (now) => {
      const step = afterBrowserMove(now, history.get());
      if (step.agent !== undefined) history.set({ value: step.agent, replace: true });
      if (step.browser) goBrowser(step.browser.to, { replace: true });
    }),
  );

  const wideQuery = window.matchMedia(WIDE_QUERY);
  const [wide, setWide] = createSignal(wideQuery.matches);
  const onWide = (e: MediaQueryListEvent) => setWide(e.matches);
  wideQuery.addEventListener("change", onWide);
  onCleanup(() => wideQuery.removeEventListener("change", onWide));

  const sidebar = createSidebarController({ storage: webStorage, clock: systemClock, dispatch, wide });
  onCleanup(sidebar.dispose);
  onCleanup(connectSidebarControl({ shown: sidebar.shown, toggle: sidebar.toggleSidebar, open: sidebar.open }));

  const openHome = () => {
    dispatch("vask:exit-preview-fullscreen");
    navigate("/");
    dispatch("vask:newSessionViewOpened");
  };
  const closeSidebars = () => {
    sidebar.closeFloating();
    sidebar.closeDrawer();
  };

  onCleanup(registerFrameNavigation(navigate));
  onCleanup(
    listenFrameEvents({
      navigate,
      closeFloating: () => sidebar.closeFloating(),
      closeDrawer: () => sidebar.closeDrawer(),
      returnToAgentContent,
      // The sessions list's search field and the account row answer these two themselves.
      focusSessionSearch: () => undefined,
      mergeProfileDisplay: () => undefined,
    }),
  );

  let frame!: HTMLDivElement;
  let main!: HTMLElement;
  onMount(() => {
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) sidebar.measure(entry.contentRect.width);
    });
    observer.observe(frame);
    // New session is the frame's own key; the sidebar key also works where no window chrome is.
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const id = matchShortcut(e, platform)?.id;
      if (id === "session.new") openHome();
      else if (id === "layout.toggleSidebar") sidebar.toggleSidebar();
      else return;
      e.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    const stopSwipes = listenSwipes(
      main,
      systemClock,
      (direction, duration) => {
        if (standalone()) {
          dispatch(
            /^\/apps(?:[/?#]|$)/.test(stripAgentBase(browser())) ? "vask:apps-back" : "vask:return-to-agent-content",
          );
          return;
        }
        if (direction === "left") {
          if (sidebar.floatingOpen()) sidebar.closeFloating("swipe");
          else if (duration >= LONG_SWIPE_MS) openHome();
          return;
        }
        if (sidebar.mode() === "floating" && !sidebar.floatingOpen()) sidebar.openFloating();
      },
      { leftAtEnd: true },
    );
    onCleanup(() => {
      observer.disconnect();
      stopSwipes();
      document.removeEventListener("keydown", onKey);
    });
  });

  return (
    <AgentFrameProvider
      value={{ navigate, openHome, sidebar, shortcutLabel: (id: string) => shortcutLabel(id, platform) }}
    >
      <div
        ref={frame}
        class="vask-agent-frame"
        data-sidebar-mode={sidebar.mode()}
        data-settings-route={isSettingsRoute(browser()) ? "" : undefined}
      >
        <FrameSidebar controller={sidebar}>
          <FrameSidebarContent frame={() => frame} />
        </FrameSidebar>
        <main ref={main} class="vask-agent-main">
          <div class="vask-agent-main-under" inert={standalone() || undefined}>
            <AgentArea history={history} />
          </div>
          <Show when={standalone()}>
            <div class="vask-standalone-page">{props.children}</div>
          </Show>
        </main>
        <DeepLinks
          navigate={navigate}
          closeSidebars={closeSidebars}
          redeemInvite={addFriendByInvite}
          toast={showToast}
        />
      </div>
    </AgentFrameProvider>
  );
}
