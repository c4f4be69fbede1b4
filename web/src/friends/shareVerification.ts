import { createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../shared/clock";
import { isVerificationUrl } from "./shareUrl";

// Sharing a device is confirmed by the user on the daemon's own page in the system browser, where
// the account password or an SMS code is asked: the interface only opens that page and watches the
// share's state until it ends, and never leaves a share looking done when it did not see it done.

export const SHARE_POLL_MS = 1_800;
/** How long past the link's expiry a pending share is still watched before we stop guessing. */
export const SHARE_GRACE_MS = 45_000;

export type ShareDuration = "permanent" | "month" | "half-year";

export interface ShareRequest {
  peer: string;
  duration: ShareDuration;
  locale: "zh-CN" | "en";
  /** The allowed maximum file size when attachments are on; left out otherwise. */
  maxFileBytes?: number;
}

export interface ShareVerificationDeps {
  beginShare(body: Record<string, unknown>): Promise<{ id: string; url: string; expiresAt: number }>;
  shareStatus(id: string): Promise<string>;
  /** Opens a link in the default browser; false when it could not. */
  open(url: string): Promise<boolean>;
  copy(text: string): Promise<boolean>;
  clock: Clock;
  errorKey(error: unknown): string;
  /** The share went through: reload what it changed. */
  completed(): Promise<void> | void;
  /** The share's outcome is unknown: reload the devices so the list shows what the daemon holds. */
  abandoned(): Promise<void> | void;
}

export interface ShareVerificationState {
  phase: "idle" | "starting" | "verifying";
  url: string;
  /** Text keys ("friends.…") or "". */
  notice: string;
  error: string;
}

const IDLE: ShareVerificationState = { phase: "idle", url: "", notice: "", error: "" };

export function createShareVerification(deps: ShareVerificationDeps) {
  const [state, setState] = createSignal<ShareVerificationState>(IDLE);
  let run = 0;
  let timer: TimerHandle | undefined;

  const stopTimer = () => {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
  };
  const patch = (change: Partial<ShareVerificationState>) => setState((s) => ({ ...s, ...change }));

  async function finish(mine: number, outcome: "completed" | "abandoned") {
    if (mine !== run) return;
    stopTimer();
    run++;
    setState({ ...IDLE, notice: outcome === "completed" ? "friends.shared" : "friends.verificationUnknown" });
    await Promise.resolve(outcome === "completed" ? deps.completed() : deps.abandoned()).catch(() => undefined);
  }

  function watch(mine: number, id: string, deadline: number) {
    timer = deps.clock.setTimeout(async () => {
      timer = undefined;
      if (mine !== run) return;
      if (deps.clock.now() > deadline) return void finish(mine, "abandoned");
      let status: string;
      try {
        status = await deps.shareStatus(id);
      } catch {
        return void finish(mine, "abandoned");
      }
      if (mine !== run) return;
      if (status === "completed") return void finish(mine, "completed");
      if (status === "failed" || status === "expired" || deps.clock.now() > deadline)
        return void finish(mine, "abandoned");
      watch(mine, id, deadline);
    }, SHARE_POLL_MS);
  }

  async function openLink(url: string) {
    const opened = await deps.open(url).catch(() => false);
    if (!opened && state().url === url) patch({ notice: "friends.verifyOpenFailed" });
  }

  async function begin(request: ShareRequest): Promise<void> {
    stopTimer();
    const mine = ++run;
    setState({ ...IDLE, phase: "starting" });
    const body: Record<string, unknown> = {
      peer: request.peer,
      duration: request.duration,
      locale: request.locale,
      reception: { capability: "agent.session" },
      ...(request.maxFileBytes !== undefined ? { attachments: { maxFileBytes: request.maxFileBytes } } : {}),
    };
    let answer: { id: string; url: string; expiresAt: number };
    try {
      answer = await deps.beginShare(body);
    } catch (error) {
      if (mine === run) setState({ ...IDLE, error: deps.errorKey(error) });
      return;
    }
    if (mine !== run) return;
    if (!isVerificationUrl(answer.url) || !answer.id || !Number.isFinite(answer.expiresAt)) {
      run++;
      setState({ ...IDLE, error: "friends.error" });
      return;
    }
    setState({ phase: "verifying", url: answer.url, notice: "", error: "" });
    watch(mine, answer.id, answer.expiresAt + SHARE_GRACE_MS);
    await openLink(answer.url);
  }

  async function copyLink(): Promise<void> {
    const url = state().url;
    if (!url) return;
    const copied = await deps.copy(url).catch(() => false);
    if (state().url === url) patch({ notice: copied ? "friends.verifyCopied" : "friends.verifyCopyFailed" });
  }

  async function reopen(): Promise<void> {
    const url = state().url;
    if (url) await openLink(url);
  }

  /** Stops watching (the dialog closed); the daemon keeps whatever the user confirms later. */
  function stop(): void {
    stopTimer();
    run++;
    setState(IDLE);
  }

  return { state, begin, copyLink, reopen, stop };
}

export type ShareVerification = ReturnType<typeof createShareVerification>;
