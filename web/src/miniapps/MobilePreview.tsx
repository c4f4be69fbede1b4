import { Show, createSignal, onCleanup, onMount } from "solid-js";
import { systemClock } from "../shared/clock";
import { type AppRecord, appIdOf, frameKey } from "./appRecord";
import { pageMiniApps } from "./pageMiniApps";
import "./miniapps.css";

export const PHONE = { width: 390, height: 844, statusBar: 36, screenHeight: 808 } as const;

/** How much the phone shrinks to fit its container; never enlarged. */
export function phoneScale(width: number, height: number): number {
  const s = Math.min(1, width / PHONE.width, height / PHONE.height);
  return Number.isFinite(s) && s > 0 ? s : 1;
}

/** The app's mobile page in a phone frame, its frame laid over the phone's screen. */
export function MobilePreview(props: { app: AppRecord }) {
  const { registry } = pageMiniApps();
  const clock = systemClock;
  const appId = appIdOf(props.app);
  const key = frameKey(appId, true);
  let fit!: HTMLDivElement;
  let screen!: HTMLDivElement;
  const [scale, setScale] = createSignal(1);
  const [loaded, setLoaded] = createSignal(false);

  onMount(() => {
    const entry = registry.ensureFrame(props.app, true);
    if (!entry) return;
    const storeHash = () => {
      const hash = registry.listedApp(appId)?.mobileContentHash;
      if (typeof hash === "string") entry.frame.dataset.mobileHash = hash;
    };
    entry.frame.addEventListener("load", storeHash);
    const measure = () => {
      const r = fit.getBoundingClientRect();
      setScale(phoneScale(r.width, r.height));
    };
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : undefined;
    observer?.observe(fit);
    measure();
    registry.dockWith(key, (frame) => {
      const follow = () => {
        const r = screen.getBoundingClientRect();
        Object.assign(frame.style, {
          position: "fixed",
          left: `${r.left}px`,
          top: `${r.top}px`,
          width: `${PHONE.width}px`,
          height: `${PHONE.screenHeight}px`,
          transform: `scale(${scale()})`,
          transformOrigin: "top left",
          borderRadius: "0 0 34px 34px",
          opacity: "1",
          pointerEvents: "auto",
          zIndex: "1",
        });
        frame.dataset.dockW = String(PHONE.width);
        frame.dataset.dockH = String(PHONE.screenHeight);
        frame.setAttribute("aria-hidden", "false");
      };
      follow();
      const followObserver = typeof ResizeObserver === "function" ? new ResizeObserver(follow) : undefined;
      followObserver?.observe(screen);
      window.addEventListener("resize", follow);
      window.addEventListener("scroll", follow, true);
      return () => {
        followObserver?.disconnect();
        window.removeEventListener("resize", follow);
        window.removeEventListener("scroll", follow, true);
        frame.style.transform = "";
        frame.style.borderRadius = "";
      };
    });
    const interval = clock.setInterval(() => setLoaded(registry.isLoaded(key)), 120);
    onCleanup(() => {
      clock.clearInterval(interval);
      observer?.disconnect();
      entry.frame.removeEventListener("load", storeHash);
      registry.parkFrame(key, { preserveSize: true });
    });
  });

  return (
    <div ref={fit} class="vask-mobile-preview vask-mobile-preview-fit">
      <div
        class="vask-mobile-preview-phone"
        style={{ transform: `scale(${scale()})`, "transform-origin": "top center" }}
      >
        <div class="vask-mobile-preview-statusbar">
          <span>9:41</span>
        </div>
        <div ref={screen} class="vask-mobile-preview-screen">
          <Show when={!loaded()}>
            <div class="vask-app-frame-loading">加载移动版...</div>
          </Show>
        </div>
      </div>
    </div>
  );
}
