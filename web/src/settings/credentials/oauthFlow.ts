import { type Accessor, createEffect, createMemo, createSignal, on, onCleanup } from "solid-js";
import type { Clock, TimerHandle } from "../../shared/clock";
import { isRecord } from "../../shared/json";

// One OAuth sign-in of one provider, as its dialog runs it: start, poll the status every two
// seconds until a final state, a manual code when the provider needs one. The engine's sign-in
// worker needs a downloadable runtime; while that is not ready the start is refused, and the
// flow starts again by itself once it is.

export const OAUTH_POLL_MS = 2_000;
export const OAUTH_DEPENDENCY = "bun";
const FINAL = new Set(["completed", "failed", "cancelled"]);

export interface OAuthStatus {
  state: string;
  needsManualCode: boolean;
  verificationUrl?: string;
  userCode?: string;
  instructions?: string;
  error?: string;
}

export interface DependencyView {
  state: string;
  percent?: number;
}

export type Gate = { kind: "open" } | { kind: "waiting"; percent?: number } | { kind: "failed"; depId: string };

export interface OAuthClient {
  startProviderOauth(id: string): Promise<unknown>;
  getProviderOauthStatus(id: string): Promise<unknown>;
  submitProviderOauthCode(id: string, code: string): Promise<unknown>;
  cancelProviderOauth(id: string): Promise<unknown>;
}

export interface OAuthFlowDeps {
  client: OAuthClient;
  clock: Clock;
  providerId: string;
  /** The dependency store's item of that id, if it lists one. */
  dependency(id: string): DependencyView | undefined;
  onCompleted(): void;
  onClosed(): void;
  /** The engine refused for the dependency: its store should read the list again. */
  onDependencyRefused?(): void;
}

export interface OAuthFlow {
  status: Accessor<OAuthStatus | undefined>;
  error: Accessor<string>;
  gate: Accessor<Gate>;
  phase: Accessor<string>;
  start(): Promise<void>;
  submitCode(code: string): Promise<void>;
  cancel(): Promise<void>;
  /** Stops polling and closes, without telling the engine (Escape). */
  close(): void;
}

export function decodeOAuthStatus(answer: unknown): OAuthStatus {
  const raw = isRecord(answer) ? answer : {};
  const text = (key: string) => (typeof raw[key] === "string" && raw[key] ? (raw[key] as string) : undefined);
  return {
    state: text("state") ?? "starting",
    needsManualCode: raw.needsManualCode === true,
    verificationUrl: text("verificationUrl"),
    userCode: text("userCode"),
    instructions: text("instructions"),
    error: text("error"),
  };
}

/** Only an http(s) address may be handed to the opener; anything else is shown as text. */
export function openableUrl(value: string | undefined): string | undefined {
  if (!value) return undefined;
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:" ? url.toString() : undefined;
  } catch {
    return undefined;
  }
}

interface DepRefusal {
  code: "dep.pending" | "dep.failed";
  depId: string;
  depPercent?: number;
}

/** A refusal for the dependency, whether the engine answered it or failed the request with it. */
function depRefusal(value: unknown): DepRefusal | undefined {
  const raw = value as { code?: unknown; tond?: unknown; depId?: unknown; depPercent?: unknown } | undefined;
  const code = raw?.code;
  if (code !== "dep.pending" && code !== "dep.failed") return undefined;
  const extra = isRecord(raw?.tond) ? raw.tond : isRecord(raw) ? raw : {};
  return {
    code,
    depId: typeof extra.depId === "string" ? extra.depId : OAUTH_DEPENDENCY,
    depPercent: typeof extra.depPercent === "number" ? extra.depPercent : undefined,
  };
}

/** Made inside the dialog's owner: the automatic restart and the polling end with it. */
export function createOAuthFlow(deps: OAuthFlowDeps): OAuthFlow {
  const [status, setStatus] = createSignal<OAuthStatus>();
  const [error, setError] = createSignal("");
  const [refusal, setRefusal] = createSignal<DepRefusal>();
  let poll: TimerHandle | undefined;
  let open = true;

  const stopPolling = () => {
    if (poll !== undefined) deps.clock.clearInterval(poll);
    poll = undefined;
  };

  const gate = (): Gate => {
    const refused = refusal();
    const depId = refused?.depId ?? OAUTH_DEPENDENCY;
    const item = deps.dependency(depId);
    if (item?.state === "ready") return { kind: "open" };
    if (refused?.code === "dep.failed" || item?.state === "failed") return { kind: "failed", depId };
    if (refused) return { kind: "waiting", percent: refused.depPercent ?? item?.percent };
    if (item?.state === "downloading" || item?.state === "pending") return { kind: "waiting", percent: item.percent };
    return { kind: "open" };
  };

  function handle(next: OAuthStatus) {
    setStatus(next);
    if (!FINAL.has(next.state)) return;
    stopPolling();
    if (next.state === "completed") {
      deps.onCompleted();
      finish();
    } else if (next.state === "cancelled") finish();
  }

  function finish() {
    open = false;
    stopPolling();
    deps.onClosed();
  }

  async function start() {
    stopPolling();
    setError("");
    setStatus(undefined);
    try {
      const raw = await deps.client.startProviderOauth(deps.providerId);
      const refused = depRefusal(raw);
      if (refused) {
        setRefusal(refused);
        deps.onDependencyRefused?.();
        return;
      }
      const answer = decodeOAuthStatus(raw);
      setRefusal(undefined);
      if (!open) return;
      handle(answer);
      if (!FINAL.has(answer.state))
        poll = deps.clock.setInterval(() => {
          void deps.client.getProviderOauthStatus(deps.providerId).then(
            (value) => open && poll !== undefined && handle(decodeOAuthStatus(value)),
            () => undefined,
          );
        }, OAUTH_POLL_MS);
    } catch (failure) {
      const refused = depRefusal(failure);
      if (refused) {
        setRefusal(refused);
        deps.onDependencyRefused?.();
      } else setError(String((failure as Error)?.message ?? failure));
    }
  }

  // A start refused for the dependency goes again once the dependency store reports it ready.
  // A memo, so a repeated refusal while the store still says ready does not start a loop.
  const becameReady = createMemo(() => {
    const refused = refusal();
    return refused !== undefined && deps.dependency(refused.depId)?.state === "ready";
  });
  createEffect(
    on(becameReady, (ready) => {
      if (ready && open) void start();
    }),
  );
  onCleanup(() => {
    open = false;
    stopPolling();
  });

  return {
    status,
    error,
    gate,
    phase: () => {
      const current = status();
      if (!current) return "starting";
      return current.state === "waiting" && current.needsManualCode ? "manual" : current.state;
    },
    start,
    async submitCode(code) {
      try {
        handle(decodeOAuthStatus(await deps.client.submitProviderOauthCode(deps.providerId, code.trim())));
      } catch (failure) {
        setError(String((failure as Error)?.message ?? failure));
      }
    },
    async cancel() {
      stopPolling();
      open = false;
      await deps.client.cancelProviderOauth(deps.providerId).catch(() => undefined);
      deps.onClosed();
    },
    close: finish,
  };
}
