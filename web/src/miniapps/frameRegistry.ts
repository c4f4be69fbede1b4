import type { Clock, TimerHandle } from "../shared/clock";
import { type AppRecord, MOBILE_KEY_SUFFIX, appIdOf, appNameOf, frameKey } from "./appRecord";
import { dockOver, park } from "./frameDocking";
import { type HostPage, assignFrameLabels, frameAddress, frameTargetOrigin } from "./frameAddress";

// One registry per page of the app frames that stay alive across tab switches. Every frame lives
// in one fixed root for its whole life; showing an app lays its frame over a slot, hiding it parks
// the frame off-screen, so nothing ever reloads because the user looked elsewhere.

export const KEEPALIVE_ROOT_ID = "vask-plugin-iframe-keepalive-root";
export const FRAME_CLASS = "vask-ext-window-frame";
export const LOAD_TIMEOUT_MS = 15_000;
const MAX_AUTO_RELOADS = 1;
const SANDBOX =
  "allow-scripts allow-same-origin allow-forms allow-popups allow-downloads allow-modals allow-pointer-lock";
// No "microphone": the shell cannot tell which frame asked for audio, so a frame must never get
// as far as asking.
const ALLOW = "camera; autoplay; clipboard-write; clipboard-read; display-capture";

export interface FrameEntry {
  key: string;
  appId: string;
  mobile: boolean;
  frame: HTMLIFrameElement;
  app: AppRecord;
  /** Where messages to the frame go; null for a frame that has no origin of its own. */
  targetOrigin: string | null;
  teardown?: () => void;
  undock?: () => void;
}

/** What a frame's bridge attaches; it returns its teardown. */
export type AttachBridge = (entry: FrameEntry, registry: FrameRegistry) => () => void;

export interface FrameRegistryDeps {
  clock: Clock;
  document: Document;
  daemonBase: () => string;
  hostPage: () => HostPage | undefined;
  attach?: AttachBridge;
  log?: Pick<Console, "warn" | "error">;
}

export interface FrameRegistry {
  ensureFrame(app: AppRecord, mobile?: boolean): FrameEntry | undefined;
  dockFrame(app: AppRecord, slot: Element): FrameEntry | undefined;
  /** Lays an existing frame over a slot with a caller's own placement (the mobile preview). */
  dockWith(key: string, dock: (frame: HTMLIFrameElement) => () => void): void;
  parkFrame(key: string, options?: { preserveSize?: boolean }): void;
  destroyFrame(key: string): void;
  destroyApp(appId: string): void;
  reloadFrame(key: string): void;
  reloadApp(appId: string): void;
  syncFrames(apps: readonly AppRecord[]): void;
  notifyDataChanged(appId: string, command: unknown): void;
  get(key: string): FrameEntry | undefined;
  /** Posts to a frame at its own origin; nothing is sent to a frame without one. */
  post(key: string, message: unknown): void;
  /** Whether the frame counts as loaded for the loading overlays. */
  isLoaded(key: string): boolean;
  /** The app record of a listed app, from the last sync or an ensured frame. */
  listedApp(appId: string): AppRecord | undefined;
}

interface LoadState {
  reloads: number;
  isolated: boolean;
  timer?: TimerHandle;
}

export function createFrameRegistry(deps: FrameRegistryDeps): FrameRegistry {
  const { clock, document: doc } = deps;
  const log = deps.log ?? console;
  const entries = new Map<string, FrameEntry>();
  const loads = new Map<string, LoadState>();
  const listed = new Map<string, AppRecord>();
  let refusedLabels = new Map<string, string>();
  const reported = new Set<string>();

  function root(): HTMLElement {
    const existing = doc.getElementById(KEEPALIVE_ROOT_ID);
    if (existing) return existing;
    const el = doc.createElement("div");
    el.id = KEEPALIVE_ROOT_ID;
    Object.assign(el.style, {
      position: "fixed",
      inset: "0",
      width: "auto",
      height: "auto",
      overflow: "visible",
      opacity: "1",
      pointerEvents: "none",
      zIndex: "var(--vask-plugin-iframe-root-z-index, 30)",
    });
    el.setAttribute("aria-hidden", "false");
    doc.body.appendChild(el);
    return el;
  }

  function reportOnce(key: string, text: string): void {
    if (reported.has(key + text)) return;
    reported.add(key + text);
    log.error(text);
  }

  function isolate(entry: FrameEntry): void {
    const state = loads.get(entry.key);
    if (state) {
      clock.clearTimeout(state.timer);
      state.isolated = true;
    }
    entry.frame.dataset.vaskIsolated = "true";
  }

  function startTimer(key: string): void {
    const state = loads.get(key) ?? { reloads: 0, isolated: false };
    loads.set(key, state);
    clock.clearTimeout(state.timer);
    state.timer = clock.setTimeout(() => onTimeout(key), LOAD_TIMEOUT_MS);
  }

  function onTimeout(key: string): void {
    const entry = entries.get(key);
    const state = loads.get(key);
    if (!entry || !state || state.isolated || entry.frame.dataset.vaskLoaded === "true") return;
    state.reloads += 1;
    if (state.reloads <= MAX_AUTO_RELOADS) {
      log.warn(`[Vask] App "${key}" 加载超时（${LOAD_TIMEOUT_MS}ms），自动重载一次`);
      delete entry.frame.dataset.vaskLoaded;
      entry.frame.src = entry.frame.src;
      startTimer(key);
      return;
    }
    isolate(entry);
    log.error(
      `[Vask] App "${key}" 连续加载失败，已隔离：不再自动重试（防坏 App 反复重载刷连接）。手动重新打开或热更新后可恢复。`,
    );
  }

  function onLoad(key: string): void {
    const entry = entries.get(key);
    const state = loads.get(key);
    if (!entry || !state) return;
    entry.frame.dataset.vaskLoaded = "true";
    delete entry.frame.dataset.vaskIsolated;
    state.reloads = 0;
    state.isolated = false;
    clock.clearTimeout(state.timer);
    state.timer = undefined;
  }

  function create(app: AppRecord, mobile: boolean): FrameEntry {
    const appId = appIdOf(app);
    const key = frameKey(appId, mobile);
    const frame = doc.createElement("iframe");
    frame.className = FRAME_CLASS;
    const name = appNameOf(app);
    frame.title = mobile ? `${name}（移动端预览）` : name;
    frame.setAttribute("sandbox", SANDBOX);
    frame.setAttribute("allow", ALLOW);
    frame.dataset.pluginId = key;
    park(frame, false);
    const refusal = refusedLabels.get(appId);
    const address = refusal ? undefined : frameAddress(appId, deps.daemonBase(), deps.hostPage(), mobile);
    const entry: FrameEntry = { key, appId, mobile, frame, app, targetOrigin: null };
    entries.set(key, entry);
    loads.set(key, { reloads: 0, isolated: false });
    if (!address || !address.ok) {
      // No address, no origin, no bridge: the frame stays empty and marked so views can tell.
      reportOnce(
        key,
        refusal ?? `[Vask] App "${key}" 地址无效，已隔离：${address && !address.ok ? address.reason : ""}`,
      );
      isolate(entry);
      root().appendChild(frame);
      return entry;
    }
    entry.targetOrigin = frameTargetOrigin(address.url, deps.daemonBase());
    frame.addEventListener("load", () => onLoad(key));
    frame.src = address.url;
    entry.teardown = deps.attach?.(entry, registry);
    root().appendChild(frame);
    startTimer(key);
    return entry;
  }

  function endDock(entry: FrameEntry): void {
    entry.undock?.();
    entry.undock = undefined;
  }

  const registry: FrameRegistry = {
    ensureFrame(app, mobile = false) {
      const appId = appIdOf(app);
      if (!appId) return undefined;
      if (!listed.has(appId)) listed.set(appId, app);
      const existing = entries.get(frameKey(appId, mobile));
      if (existing) {
        existing.app = app;
        return existing;
      }
      return create(app, mobile);
    },
    dockFrame(app, slot) {
      const entry = registry.ensureFrame(app);
      if (!entry) return undefined;
      endDock(entry);
      entry.undock = dockOver(entry.frame, slot, clock);
      try {
        entry.frame.contentWindow?.dispatchEvent(new Event("resize"));
      } catch {
        // another origin's window: it follows its own size
      }
      return entry;
    },
    dockWith(key, dock) {
      const entry = entries.get(key);
      if (!entry) return;
      endDock(entry);
      entry.undock = dock(entry.frame);
    },
    parkFrame(key, options = {}) {
      const entry = entries.get(key);
      if (!entry) return;
      endDock(entry);
      park(entry.frame, options.preserveSize === true);
    },
    destroyFrame(key) {
      const entry = entries.get(key);
      if (!entry) return;
      endDock(entry);
      entry.teardown?.();
      entry.frame.remove();
      entries.delete(key);
      clock.clearTimeout(loads.get(key)?.timer);
      loads.delete(key);
    },
    destroyApp(appId) {
      registry.destroyFrame(frameKey(appId));
      registry.destroyFrame(frameKey(appId, true));
    },
    reloadFrame(key) {
      const entry = entries.get(key);
      if (!entry || !entry.frame.src) return;
      const state = loads.get(key) ?? { reloads: 0, isolated: false };
      state.reloads = 0;
      state.isolated = false;
      loads.set(key, state);
      delete entry.frame.dataset.vaskIsolated;
      delete entry.frame.dataset.vaskLoaded;
      entry.frame.src = entry.frame.src;
      startTimer(key);
    },
    reloadApp(appId) {
      registry.reloadFrame(frameKey(appId));
      registry.reloadFrame(frameKey(appId, true));
    },
    syncFrames(apps) {
      listed.clear();
      for (const app of apps) if (appIdOf(app)) listed.set(appIdOf(app), app);
      refusedLabels = assignFrameLabels(
        apps.map((app) => ({ id: appIdOf(app), installedAt: app.installedAt })).filter((a) => a.id),
      ).refused;
      const running = new Set<string>();
      for (const app of apps) {
        const appId = appIdOf(app);
        if (!appId || !app.manifest?.ui?.entry) continue;
        if (app.status !== "foreground" && app.status !== "background") continue;
        running.add(appId);
        if (app.status === "background") {
          const fresh = !entries.has(appId);
          const entry = registry.ensureFrame(app);
          if (entry && fresh) park(entry.frame, false);
        } else {
          const entry = entries.get(appId);
          if (entry) entry.app = app;
        }
      }
      for (const entry of [...entries.values()]) {
        if (entry.mobile || running.has(entry.appId)) continue;
        registry.destroyApp(entry.appId);
      }
    },
    notifyDataChanged(appId, command) {
      registry.post(frameKey(appId), { type: "vask.data.changed", pluginId: appId, command });
    },
    get: (key) => entries.get(key),
    post(key, message) {
      const entry = entries.get(key);
      if (!entry?.targetOrigin) return;
      try {
        entry.frame.contentWindow?.postMessage(message, entry.targetOrigin);
      } catch {
        // a frame going away
      }
    },
    isLoaded(key) {
      const frame = entries.get(key)?.frame;
      if (!frame) return false;
      if (frame.dataset.vaskLoaded === "true") return true;
      try {
        return frame.contentDocument?.readyState === "complete";
      } catch {
        return false;
      }
    },
    listedApp: (appId) => listed.get(appId),
  };
  return registry;
}

export function isMobileKey(key: string): boolean {
  return key.endsWith(MOBILE_KEY_SUFFIX);
}
