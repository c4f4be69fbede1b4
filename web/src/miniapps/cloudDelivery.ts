import { UiOpenError } from "../services/daemon/appFrames";
import type { Clock, TimerHandle } from "../shared/clock";
import { appIdOf, type AppRecord } from "./appRecord";
import type { FrameService, Post } from "./frameBridge";
import type { FrameEntry } from "./frameRegistry";

// Cloud configuration for apps that use the hosted database: fetched through the daemon's
// "ui-open", kept per app (both of an app's frames share it) until shortly before it expires,
// with a short negative cache and growing retries. A client error other than a time-out or a rate
// limit will not get better by retrying soon, so it is reported to the waiting frames at once.

export const CLOUD_SERVICE = "cloud.vask.supabase";
export const REQUEST_CONFIG = "vask:cloud:requestConfig";
export const REFRESH_MARGIN_MS = 60_000;
export const NEGATIVE_CACHE_MS = 5_000;
export const RETRY_DELAYS_MS = [5_000, 10_000, 20_000, 30_000] as const;
const CONFIG_CHANNEL = "vask:cloud:config";
const ERROR_CODES: Record<string, string> = {
  not_logged_in: "not-logged-in",
  no_owner: "not-logged-in",
  not_provisioned: "not-provisioned",
  mint_error: "host-error",
};

interface Send {
  channel: string;
  payload: Record<string, unknown>;
}

interface Notice {
  code: string;
  message: string;
}

interface Cache {
  sends: Send[];
  expiresAtMs: number | null;
  requestMessages: string[];
  errorNotices: Notice[];
}

interface Failure {
  until: number;
  attempt: number;
  terminal: Notice | null;
}

interface Peer {
  post: Post;
  waiting: boolean;
}

interface AppState {
  cache?: Cache;
  inflight?: Promise<Cache | undefined>;
  failure?: Failure;
  retry?: TimerHandle;
  peers: Set<Peer>;
}

export interface CloudDeliveryDeps {
  clock: Clock;
  /** The daemon's answer to "ui-open" for the app; raises a `UiOpenError` on failure. */
  uiOpen: (appId: string) => Promise<unknown>;
  log?: Pick<Console, "warn">;
}

export function usesCloud(app: AppRecord): boolean {
  const manifest = app.manifest;
  if (manifest?.cloud?.enabled === true) return true;
  const services = Array.isArray(manifest?.services) ? manifest.services : [];
  return services.some(
    (s) =>
      s === CLOUD_SERVICE || (!!s && typeof s === "object" && (s as { service?: unknown }).service === CLOUD_SERVICE),
  );
}

function ownerOf(app: AppRecord): string | undefined {
  for (const value of [app.manifest?.ownerUserId, app.manifest?.cloud?.ownerUserId])
    if ((typeof value === "string" && value) || typeof value === "number") return String(value);
  return undefined;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

export function digestDeliveries(appId: string, deliveries: unknown, log: Pick<Console, "warn">): Cache {
  const cache: Cache = { sends: [], expiresAtMs: null, requestMessages: [REQUEST_CONFIG], errorNotices: [] };
  for (const delivery of Array.isArray(deliveries) ? deliveries : []) {
    if (!isObject(delivery)) continue;
    const request = isObject(delivery.refresh) ? delivery.refresh.requestMessage : undefined;
    if (typeof request === "string" && request && !cache.requestMessages.includes(request))
      cache.requestMessages.push(request);
    const channels = Array.isArray(delivery.channels) ? delivery.channels : [];
    if (delivery.error) {
      const error = String(delivery.error);
      log.warn(`[cloud-app] ui-open delivery skipped: ${error}`, { pluginId: appId, serviceId: delivery.serviceId });
      const code = typeof delivery.errorCode === "string" ? ERROR_CODES[delivery.errorCode] : undefined;
      if (code && channels.includes(CONFIG_CHANNEL)) cache.errorNotices.push({ code, message: error });
      continue;
    }
    if (!isObject(delivery.message)) continue;
    for (const channel of channels)
      if (typeof channel === "string" && channel)
        cache.sends.push({ channel, payload: { ...delivery.message, type: channel } });
    const expires = delivery.message.expiresAt;
    const at = typeof expires === "string" || typeof expires === "number" ? new Date(expires).getTime() : NaN;
    if (Number.isFinite(at)) cache.expiresAtMs = cache.expiresAtMs === null ? at : Math.min(cache.expiresAtMs, at);
  }
  return cache;
}

export interface CloudDeliveries {
  /** The cloud service of one frame; undefined for an app that does not use the cloud. */
  attach(entry: FrameEntry, post: Post): FrameService | undefined;
}

export function createCloudDeliveries(deps: CloudDeliveryDeps): CloudDeliveries {
  const { clock } = deps;
  const log = deps.log ?? console;
  const states = new Map<string, AppState>();
  const stateOf = (appId: string) => {
    let state = states.get(appId);
    if (!state) states.set(appId, (state = { peers: new Set() }));
    return state;
  };

  const valid = (cache: Cache | undefined): cache is Cache =>
    !!cache &&
    cache.sends.length > 0 &&
    (cache.expiresAtMs === null || clock.now() < cache.expiresAtMs - REFRESH_MARGIN_MS);

  function serve(peer: Peer, cache: Cache): void {
    peer.waiting = false;
    for (const send of cache.sends) peer.post({ ...send.payload, type: send.channel });
    for (const notice of cache.errorNotices) peer.post({ type: "vask:cloud:error", ...notice });
  }

  function fail(appId: string, state: AppState, error: unknown): void {
    const status = error instanceof UiOpenError ? error.status : undefined;
    const message = error instanceof Error ? error.message : "ui-open returned nothing to deliver";
    const terminal =
      status !== undefined && status >= 400 && status <= 499 && status !== 408 && status !== 429
        ? { code: "host-error", message }
        : null;
    const attempt = (state.failure?.attempt ?? 0) + 1;
    state.failure = { until: clock.now() + NEGATIVE_CACHE_MS, attempt, terminal };
    if (terminal)
      for (const peer of state.peers) if (peer.waiting) peer.post({ type: "vask:cloud:error", ...terminal });
    if (state.retry !== undefined) return;
    state.retry = clock.setTimeout(
      () => {
        state.retry = undefined;
        if (![...state.peers].some((peer) => peer.waiting)) return;
        if (valid(state.cache)) state.failure = undefined;
        else void fetchFor(appId, true);
      },
      RETRY_DELAYS_MS[Math.min(attempt, RETRY_DELAYS_MS.length) - 1],
    );
  }

  function fetchFor(appId: string, force: boolean): Promise<Cache | undefined> {
    const state = stateOf(appId);
    if (state.inflight) return state.inflight;
    if (!force && state.failure && state.failure.until > clock.now()) return Promise.resolve(undefined);
    if (valid(state.cache)) return Promise.resolve(state.cache);
    const run = (async (): Promise<Cache | undefined> => {
      try {
        const answer = await deps.uiOpen(appId);
        const cache = digestDeliveries(appId, isObject(answer) ? answer.deliveries : undefined, log);
        if (cache.sends.length === 0 && cache.errorNotices.length === 0) {
          fail(appId, state, undefined);
          return undefined;
        }
        state.cache = cache;
        state.failure = undefined;
        clock.clearTimeout(state.retry);
        state.retry = undefined;
        for (const peer of state.peers) if (peer.waiting) serve(peer, cache);
        return cache;
      } catch (error) {
        fail(appId, state, error);
        return undefined;
      } finally {
        state.inflight = undefined;
      }
    })();
    state.inflight = run;
    return run;
  }

  return {
    attach(entry, post) {
      const app = entry.app;
      if (!usesCloud(app)) return undefined;
      const appId = appIdOf(app);
      if (!ownerOf(app)) {
        log.warn("[cloud-app] plugin.json missing ownerUserId — cannot fetch Supabase config", { pluginId: appId });
        return {
          onMessage(data) {
            if (data.type !== REQUEST_CONFIG) return false;
            post({
              type: "vask:cloud:error",
              code: "not-logged-in",
              message: "未登录：应用缺少 ownerUserId（通常因未登录时安装），无法获取云端配置",
            });
            return true;
          },
          teardown() {},
        };
      }
      const state = stateOf(appId);
      let live = true;
      const peer: Peer = { post: (message) => live && post(message), waiting: false };
      state.peers.add(peer);
      return {
        onLoad() {
          if (valid(state.cache)) return serve(peer, state.cache);
          void fetchFor(appId, false).then((cache) => {
            if (cache && live) serve(peer, cache);
          });
        },
        onMessage(data) {
          const requestTypes = state.cache?.requestMessages ?? [REQUEST_CONFIG];
          if (typeof data.type !== "string" || !requestTypes.includes(data.type)) return false;
          peer.waiting = true;
          if (valid(state.cache)) {
            serve(peer, state.cache);
            return true;
          }
          const before = state.failure?.terminal ?? null;
          void fetchFor(appId, false).then((cache) => {
            if (!live) return;
            if (cache) {
              if (peer.waiting) serve(peer, cache);
            } else if (before && state.failure?.terminal === before) peer.post({ type: "vask:cloud:error", ...before });
          });
          return true;
        },
        teardown() {
          live = false;
          state.peers.delete(peer);
        },
      };
    },
  };
}
