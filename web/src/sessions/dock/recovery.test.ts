import { beforeEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../i18n";
import { agentApi } from "../../services/agent";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import { errorCard } from "./errorCards";
import { type RecoveryTarget, createErrorRecovery } from "./recovery";

beforeEach(() => setLanguage("en", { putSetting: async () => ({}) }));

describe("error cards", () => {
  it.each([
    [{ code: "credits_required" }, true, "credits", "Out of credits"],
    [{ tondErrorType: "credits_required", code: "x" }, true, "credits", "Out of credits"],
    [{ code: "credits_required" }, false, "credits", "Model request failed"],
    [{ code: "credits_required", providerId: "acme" }, true, "providerQuota", "Third-party usage limit"],
    [{ tondErrorType: "provider_quota", providerId: "rivivu" }, true, "providerQuota", "Vask AI usage limit"],
    [{ tondErrorType: "provider_quota", provider: "acme" }, true, "providerQuota", "Third-party usage limit"],
    [{ tondErrorType: "provider_quota" }, true, "providerQuota", "Model usage limited"],
    [{ tondErrorType: "provider_auth", providerId: "rivivu" }, true, "providerAuth", "Vask AI credentials expired"],
    [
      { tondErrorType: "provider_auth", tond: { providerId: "acme" } },
      true,
      "providerAuth",
      "Third-party key rejected",
    ],
    [{ tondErrorType: "provider_auth" }, true, "providerAuth", "Model authentication failed"],
    [{ tondErrorType: "provider_unavailable" }, true, "providerUnavailable", "Model service unavailable"],
    [{ code: "rate_limited" }, true, "rateLimited", "Rate limited"],
    [{ code: "session.error", message: "boom" }, true, "generic", "Something went wrong"],
  ])("%j (of a message: %s) is a %s card titled %j", (error, ofMessage, kind, title) => {
    const card = errorCard(error, ofMessage);
    expect([card.kind, card.title]).toEqual([kind, title]);
  });

  it("shows the provider texts in Chinese too, and a generic card's body is the message", () => {
    setLanguage("zh", { putSetting: async () => ({}) });
    expect(errorCard({ tondErrorType: "provider_auth", providerId: "rivivu" }, true).title).toBe("Vask AI 凭证失效");
    expect(errorCard({ tondErrorType: "provider_quota" }, true).title).toBe("模型用量受限");
    expect(errorCard({ code: "x", message: "boom", retryable: false }, true)).toMatchObject({
      body: "boom",
      retryable: false,
    });
  });
});

function session(idle = true) {
  const resent: number[] = [];
  const clock = createFakeClock(0);
  const target: RecoveryTarget = {
    sessionId: "s1",
    idle: () => idle,
    resendLastUser: async () => void resent.push(clock.now()),
  };
  return { clock, target, resent };
}

const unavailable = (id: string) => ({ id, kind: "providerUnavailable" as const, error: {} });

describe("automatic retry", () => {
  it("waits 5, 15 and then 60 seconds by failure, counting each marker once", async () => {
    const { clock, target, resent } = session();
    const recovery = createErrorRecovery({ client: { rotateCredential: async () => ({}) }, clock, toast: () => {} });
    await recovery.noteError(target, unavailable("e1"));
    await recovery.noteError(target, unavailable("e1"));
    expect(recovery.retryState("s1")).toEqual({ failures: 1, dueAt: 5_000, interrupted: false });
    await clock.advance(4_999);
    expect(resent).toEqual([]);
    await clock.advance(1);
    expect(resent).toEqual([5_000]);
    for (const id of ["e2", "e3", "e4"]) {
      const start = clock.now();
      await recovery.noteError(target, unavailable(id));
      await clock.advance(60_000);
      expect(resent.at(-1)! - start, id).toBe({ e2: 15_000, e3: 60_000, e4: 60_000 }[id]);
    }
  });

  it("stops for the session when the user says so, and a reply starts the count afresh", async () => {
    const { clock, target, resent } = session();
    const recovery = createErrorRecovery({ client: { rotateCredential: async () => ({}) }, clock, toast: () => {} });
    await recovery.noteError(target, unavailable("e1"));
    recovery.interrupt("s1");
    await clock.advance(120_000);
    await recovery.noteError(target, unavailable("e2"));
    await clock.advance(120_000);
    expect(resent).toEqual([]);
    expect(recovery.retryState("s1")).toMatchObject({ interrupted: true, dueAt: null });
    recovery.noteReply("s1");
    await recovery.noteError(target, unavailable("e3"));
    expect(recovery.retryState("s1")).toEqual({ failures: 1, dueAt: clock.now() + 5_000, interrupted: false });
  });

  it("does not resend into a busy session", async () => {
    const { clock, target, resent } = session(false);
    const recovery = createErrorRecovery({ client: { rotateCredential: async () => ({}) }, clock, toast: () => {} });
    await recovery.noteError(target, unavailable("e1"));
    await clock.advance(5_000);
    expect(resent).toEqual([]);
  });
});

describe("credential rotation", () => {
  /** A provider with one spare credential: the first rotation succeeds, the next finds none. */
  function provider() {
    const calls: string[] = [];
    const answers = [
      { rotated: true, serving: { label: "backup" } },
      { rotated: false, reason: "exhausted" },
    ];
    return { calls, client: { rotateCredential: async (id: string) => (calls.push(id), answers.shift() ?? {}) } };
  }

  it("a rate limit rotates first from the second failure on, and arms the retry only when that fell back", async () => {
    const { clock, target, resent } = session();
    const p = provider();
    const toasts: string[] = [];
    const recovery = createErrorRecovery({ client: p.client, clock, toast: (text) => toasts.push(text) });
    const limited = (id: string) => ({ id, kind: "rateLimited" as const, error: { providerId: "acme" } });
    await recovery.noteError(target, limited("e1"));
    expect(p.calls).toEqual([]);
    expect(recovery.retryState("s1").dueAt).toBe(5_000);
    await clock.advance(5_000);
    expect(resent).toEqual([5_000]);
    // second failure: a credential was free, the message goes again at once and no retry is armed
    await recovery.noteError(target, limited("e2"));
    expect(p.calls).toEqual(["acme"]);
    expect(resent).toEqual([5_000, 5_000]);
    expect(recovery.retryState("s1").dueAt).toBeNull();
    expect(toasts).toContain("Switched to backup (switch 1); sending again");
    // third: none left, so the schedule takes over
    await recovery.noteError(target, limited("e3"));
    expect(p.calls).toEqual(["acme", "acme"]);
    expect(recovery.rotationState("s1")).toMatchObject({ exhausted: true, rotations: 1 });
    expect(recovery.retryState("s1").dueAt).toBe(clock.now() + 60_000);
  });

  it("a used-up quota rotates while the session is idle and ends when none is left", async () => {
    const { clock, target, resent } = session();
    const p = provider();
    const toasts: string[] = [];
    const recovery = createErrorRecovery({ client: p.client, clock, toast: (text) => toasts.push(text) });
    const quota = (id: string) => ({ id, kind: "providerQuota" as const, error: { providerId: "acme" } });
    await recovery.noteError(target, quota("e1"));
    await recovery.noteError(target, quota("e2"));
    // exhausted: a later quota error of the same provider asks no more
    await recovery.noteError(target, quota("e3"));
    expect(p.calls).toEqual(["acme", "acme"]);
    expect(resent).toHaveLength(1);
    expect(toasts.at(-1)).toBe("No other credential is left to try");
  });
});

describe("credential rotation against the stand-in engine", () => {
  const engine = useStandin("engine");

  it("rotates to the provider's spare credential once, then reports none left", async () => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
    const { clock, target, resent } = session();
    const toasts: string[] = [];
    const recovery = createErrorRecovery({ client: agentApi, clock, toast: (text) => toasts.push(text) });
    const quota = (id: string) => ({ id, kind: "providerQuota" as const, error: { providerId: "deepwell" } });
    await recovery.noteError(target, quota("e1"));
    expect(recovery.rotationState("s1")).toMatchObject({ rotations: 1, servingLabel: "backup", exhausted: false });
    expect(resent).toHaveLength(1);
    await recovery.noteError(target, quota("e2"));
    expect(recovery.rotationState("s1")).toMatchObject({ rotations: 1, exhausted: true });
    expect(resent).toHaveLength(1);
    expect(toasts.at(-1)).toBe("No other credential is left to try");
  });
});
