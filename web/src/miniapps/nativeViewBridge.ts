import type { Clock, TimerHandle } from "../shared/clock";
import type { FrameService, Post } from "./frameBridge";
import type { FrameEntry } from "./frameRegistry";
import { type NativeMenuItem, toNativeMenu, validateMenu } from "./nativeMenu";

// Native views (browser views the shell lays over an app's frame) and native menus, asked for by
// the app. Every request is checked here before the shell sees it, each view's storage is keyed by
// user and app, and a change of user or a reload of the frame drops every view the frame owned.

export const LAYOUT_INTERVAL_MS = 120;
const PARTITION = /^[\w-]{1,80}$/;
const MAX_CLIPBOARD = 4_000_000;
const SESSION_CHANGED = "native_view_session_changed";
const PASS_THROUGH: ReadonlySet<string> = new Set([
  "navigate",
  "back",
  "forward",
  "reload",
  "focus",
  "close",
  "cookies",
  "status",
]);

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface NativeMenuHandle {
  popup(x: number, y: number): Promise<void>;
  close(): void | Promise<void>;
}

export interface NativeMenuApi {
  create(items: NativeMenuItem[]): Promise<NativeMenuHandle>;
}

export interface NativeViewCall {
  client: string;
  appId: string;
  partition: string | null;
  operation: string;
  data: unknown;
}

export interface NativeViewEvent {
  client?: unknown;
  kind?: unknown;
  id?: unknown;
  data?: unknown;
}

export interface NativeViewDeps {
  clock: Clock;
  /** `desktop_native_view`; undefined when the page has no shell to invoke. */
  invoke?: (call: NativeViewCall) => Promise<unknown>;
  /** The shell's "vask-native-view" events; undefined without a shell. */
  listen?: (handler: (event: NativeViewEvent) => void) => Promise<() => void>;
  tokens: { get(): string | null; onSessionChange(listener: (token: string | null) => void): () => void };
  copyText(text: string): Promise<boolean>;
  /** The shell's menu API; this desktop has none. */
  menu?: NativeMenuApi;
  windowLabel(): string;
  newClientId(): string;
  document: Document;
  window: Window;
}

class BridgeError extends Error {}

/** SHA-256 of the text, its first 16 bytes as lower-case hex. */
export async function keyHash(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  return Array.from(digest.subarray(0, 16), (b) => b.toString(16).padStart(2, "0")).join("");
}

/** The owner of an access token as JSON text of [issuer, subject]; undefined without a usable subject. */
export function ownerIdentity(token: string | null): string | undefined {
  const part = token?.split(".")[1];
  if (!part) return undefined;
  try {
    const padded = part.replace(/-/g, "+").replace(/_/g, "/");
    const bytes = Uint8Array.from(atob(padded + "=".repeat((4 - (padded.length % 4)) % 4)), (c) => c.charCodeAt(0));
    const payload = JSON.parse(new TextDecoder().decode(bytes)) as { iss?: unknown; sub?: unknown };
    const sub = payload.sub;
    if (typeof sub !== "string" && !Number.isSafeInteger(sub)) return undefined;
    return JSON.stringify([typeof payload.iss === "string" ? payload.iss : "", String(sub)]);
  } catch {
    return undefined;
  }
}

const finite = (...values: unknown[]) => values.every((v) => typeof v === "number" && Number.isFinite(v));

/** The view's absolute bounds when the requested ones fit the frame and the window; else undefined. */
export function checkBounds(frame: Bounds, b: unknown, inner: { width: number; height: number }): Bounds | undefined {
  if (!b || typeof b !== "object") return undefined;
  const { x, y, width, height } = b as Bounds;
  if (!finite(x, y, width, height, frame.x, frame.y, frame.width, frame.height)) return undefined;
  if (x < 0 || y < 0 || width < 1 || height < 1) return undefined;
  if (x + width > frame.width + 1 || y + height > frame.height + 1) return undefined;
  const ax = frame.x + x;
  const ay = frame.y + y;
  if (ax < 0 || ay < 0 || ax + width > inner.width + 1 || ay + height > inner.height + 1) return undefined;
  return { x: ax, y: ay, width, height };
}

interface View {
  bounds: unknown;
  visible: boolean;
  applied?: string;
}

function message(error: unknown): string {
  if (typeof error === "string") return error;
  return error instanceof Error ? error.message : String(error);
}

export function createNativeViewBridge(deps: NativeViewDeps, entry: FrameEntry, post: Post): FrameService | undefined {
  if (!deps.invoke || !deps.listen || !entry.targetOrigin) return undefined;
  const invoke = deps.invoke;
  const listen = deps.listen;
  const { frame, appId } = entry;
  const doc = deps.document;
  let client = deps.newClientId();
  let session = 0;
  let identity = ownerIdentity(deps.tokens.get());
  const views = new Map<string, View>();
  let menuOpen = false;
  let torn = false;
  let layoutRunning = false;
  let interval: TimerHandle | undefined;
  let unlisten: (() => void) | undefined;

  const call = (operation: string, data: unknown, partition: string | null = null) =>
    invoke({ client, appId, partition, operation, data });
  const frameRect = (): Bounds => {
    const r = frame.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  };
  const inner = () => ({ width: deps.window.innerWidth, height: deps.window.innerHeight });

  function stopInterval(): void {
    if (interval === undefined) return;
    deps.clock.clearInterval(interval);
    interval = undefined;
  }
  function ensureInterval(): void {
    if (interval === undefined && views.size > 0)
      interval = deps.clock.setInterval(() => void layoutPass().catch(() => undefined), LAYOUT_INTERVAL_MS);
  }

  function blockedByOverlay(): boolean {
    for (const el of doc.querySelectorAll('[role="dialog"], [role="alertdialog"], [role="menu"]'))
      if ((el as HTMLElement).getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden") return true;
    return false;
  }

  function shownBounds(view: View): Bounds | undefined {
    if (!view.visible || !frame.isConnected || doc.hidden) return undefined;
    if (frame.getAttribute("aria-hidden") === "true" || getComputedStyle(frame).opacity === "0") return undefined;
    const b = checkBounds(frameRect(), view.bounds, inner());
    if (!b) return undefined;
    const points: Array<[number, number]> = [
      [b.x + 1, b.y + 1],
      [b.x + b.width - 1, b.y + 1],
      [b.x + b.width / 2, b.y + b.height / 2],
      [b.x + 1, b.y + b.height - 1],
      [b.x + b.width - 1, b.y + b.height - 1],
    ];
    if (!points.every(([x, y]) => doc.elementFromPoint(x, y) === frame)) return undefined;
    return blockedByOverlay() ? undefined : b;
  }

  async function layoutPass(): Promise<void> {
    if (layoutRunning || menuOpen || torn) return;
    layoutRunning = true;
    const started = session;
    try {
      for (const [id, view] of [...views]) {
        const shown = shownBounds(view);
        const value = shown ? { id, visible: true, bounds: shown } : { id, visible: false };
        const text = JSON.stringify(value);
        if (text === view.applied) continue;
        try {
          await call("layout", value);
        } catch (error) {
          if (session !== started || !views.has(id)) continue;
          throw error;
        }
        view.applied = text;
      }
    } finally {
      layoutRunning = false;
    }
  }

  function reset(): void {
    const old = client;
    client = deps.newClientId();
    session += 1;
    views.clear();
    stopInterval();
    invoke({ client: old, appId, partition: null, operation: "dispose-client", data: {} }).catch(() => undefined);
    post({ type: "vask:native-view:reset" });
  }

  const ready = listen((event) => {
    if (torn || !event || event.client !== client) return;
    const id = typeof event.id === "string" ? event.id : undefined;
    if (event.kind === "created" && id) {
      const parent = (event.data as { parent?: unknown } | undefined)?.parent;
      const parentView = typeof parent === "string" ? views.get(parent) : undefined;
      if (!parentView) call("close", { id }).catch(() => undefined);
      else {
        views.set(id, { bounds: parentView.bounds, visible: false });
        ensureInterval();
      }
    } else if (event.kind === "closed" && id) {
      views.delete(id);
      call("close", { id }).catch(() => undefined);
    }
    const { client: _client, ...fields } = event;
    post({ type: "vask:native-view:event", ...fields });
  }).then((stop) => {
    if (torn) stop();
    else unlisten = stop;
  });
  const stopTokenWatch = deps.tokens.onSessionChange((token) => {
    const next = ownerIdentity(token);
    if (next === identity) return;
    identity = next;
    reset();
  });

  async function menu(data: Record<string, unknown>, started: number): Promise<unknown> {
    if (menuOpen || torn) throw new BridgeError("menu_busy");
    menuOpen = true;
    try {
      const origin = (await call("viewport-origin", {})) as { x?: unknown; y?: unknown } | null;
      if (session !== started) throw new BridgeError(SESSION_CHANGED);
      if (!deps.menu) throw new BridgeError("native_menu_unavailable");
      const f = frameRect();
      const { x, y } = data;
      if (
        !finite(x, y) ||
        (x as number) < 0 ||
        (x as number) > f.width ||
        (y as number) < 0 ||
        (y as number) > f.height
      )
        throw new BridgeError("invalid_menu_position");
      const items = validateMenu(data.items);
      let chosen: string | null = null;
      const handle = await deps.menu.create(toNativeMenu(items, deps.windowLabel(), (key) => (chosen = key)));
      try {
        const ox = finite(origin?.x) ? (origin!.x as number) : 0;
        const oy = finite(origin?.y) ? (origin!.y as number) : 0;
        await handle.popup(f.x + ox + (x as number), f.y + oy + (y as number));
        await new Promise<void>((resolve) => deps.clock.setTimeout(resolve, 0));
        return { key: chosen };
      } finally {
        try {
          await handle.close();
        } catch {
          // already gone
        }
      }
    } finally {
      menuOpen = false;
      void layoutPass().catch(() => undefined);
    }
  }

  async function perform(operation: string, data: Record<string, unknown>, started: number): Promise<unknown> {
    if (operation === "capabilities") {
      const answer = await call("capabilities", data);
      const storageKey = identity ? await keyHash(identity) : null;
      return { ...(answer && typeof answer === "object" ? answer : {}), storageKey };
    }
    if (!identity) throw new BridgeError("请先登录 Vask");
    const owner = identity;
    if (operation === "clipboard-write") {
      const text = data.text;
      if (typeof text !== "string" || text.length > MAX_CLIPBOARD) throw new BridgeError("invalid_clipboard_text");
      if (!(await deps.copyText(text))) throw new BridgeError("clipboard_write_failed");
      return { copied: true };
    }
    if (operation === "menu") return menu(data, started);
    if (operation === "create") {
      if (typeof data.partition !== "string" || !PARTITION.test(data.partition))
        throw new BridgeError("invalid_storage_partition");
      const bounds = checkBounds(frameRect(), data.bounds, inner());
      if (!bounds) throw new BridgeError("invalid_viewport");
      const partitionKey = await keyHash(JSON.stringify([appId, owner, data.partition]));
      const created = (await call("create", { url: data.url, bounds, userAgent: data.userAgent }, partitionKey)) as {
        id?: unknown;
      } | null;
      const id = typeof created?.id === "string" ? created.id : undefined;
      if (session !== started || torn) {
        if (id) invoke({ client, appId, partition: null, operation: "close", data: { id } }).catch(() => undefined);
        throw new BridgeError(SESSION_CHANGED);
      }
      if (id) {
        views.set(id, { bounds: data.bounds, visible: false });
        ensureInterval();
      }
      return created;
    }
    const id = typeof data.id === "string" ? data.id : undefined;
    const view = id ? views.get(id) : undefined;
    if (!id || !view) throw new BridgeError("view_not_owned");
    let result: unknown;
    if (operation === "layout") {
      if (data.bounds !== undefined) view.bounds = data.bounds;
      view.visible = data.visible === true;
      await layoutPass();
      result = { visible: !!shownBounds(view) };
    } else if (PASS_THROUGH.has(operation)) {
      if (operation === "focus" && !shownBounds(view)) return { focused: false };
      if (operation === "close") {
        views.delete(id);
        if (views.size === 0) stopInterval();
      }
      result = await call(operation, data);
    } else throw new BridgeError("unknown_native_view_operation");
    if (session !== started) throw new BridgeError(SESSION_CHANGED);
    return result;
  }

  async function handle(requestId: string, operation: string, data: Record<string, unknown>): Promise<void> {
    const started = session;
    try {
      await ready;
      if (torn || session !== started) throw new BridgeError(SESSION_CHANGED);
      const result = await perform(operation, data, started);
      if (session === started && !torn) post({ type: "vask:native-view:result", requestId, result });
    } catch (error) {
      if (!torn) post({ type: "vask:native-view:result", requestId, error: message(error) });
    }
  }

  return {
    onLoad: reset,
    onMessage(data, event) {
      if (data.type !== "vask:native-view") return false;
      if (event.source !== frame.contentWindow || event.origin !== entry.targetOrigin) return true;
      if (typeof data.requestId !== "string" || typeof data.operation !== "string") return true;
      const body = data.data && typeof data.data === "object" ? (data.data as Record<string, unknown>) : {};
      void handle(data.requestId, data.operation, body);
      return true;
    },
    teardown() {
      torn = true;
      session += 1;
      stopInterval();
      stopTokenWatch();
      unlisten?.();
      views.clear();
      invoke({ client, appId, partition: null, operation: "dispose-client", data: {} }).catch(() => undefined);
    },
  };
}
