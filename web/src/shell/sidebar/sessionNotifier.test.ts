import { afterEach, describe, expect, it } from "vitest";
import type { NotifyOptions } from "../../native/operations";
import type { EngineEvent } from "../../sessions/engineEvent";
import type { HubHandler } from "../../sessions/eventHub";
import { createFakeClock } from "../../test-support/fakeClock";
import { SCOPE_CLOSED, startSessionNotifier } from "./sessionNotifier";
import type { ChimeKind } from "./sessionSounds";

function setup(options: { focused?: boolean; settings?: Record<string, unknown>; digest?: string } = {}) {
  const clock = createFakeClock();
  const notices: NotifyOptions[] = [];
  const chimes: ChimeKind[] = [];
  const digests: string[] = [];
  let handler!: HubHandler;
  const stop = startSessionNotifier({
    clock,
    subscribeEvents: (h) => ((handler = h), () => undefined),
    getSetting: (path) => options.settings?.[path],
    hasFocus: () => options.focused ?? false,
    notify: async (notice) => void notices.push(notice),
    sessionTitle: async (id) => (id === "untitled" ? "" : `Title of ${id}`),
    lastReplyText: async () => "All tests pass.\nThe upload is fixed.",
    digest: async (key) => (digests.push(key), options.digest ?? "Upload fixed"),
    chime: (kind) => chimes.push(kind),
    openSession: () => undefined,
  });
  cleanups.push(stop);
  /** Runs the event's sinks one after another, as the hub's ledger does. */
  const emit = async (event: EngineEvent) => {
    if (typeof handler === "function") throw new Error("expected sinks");
    for (const sink of handler.sinks(event)) await sink.apply(event);
  };
  return { clock, notices, chimes, digests, emit, stop };
}

const cleanups: Array<() => void> = [];
afterEach(() => cleanups.splice(0).forEach((f) => f()));

const question = (sessionId: string, title = "Which branch?", body = "main or dev") => ({
  type: "question.requested",
  sessionId,
  data: { requestId: `q-${Math.random()}`, title, body },
});

describe("session notices", () => {
  it("gives one notice and one chime for two questions of a session within 10 s", async () => {
    const { clock, notices, chimes, emit } = setup();
    await emit(question("s1"));
    await clock.advance(9_999);
    await emit(question("s1"));
    await emit(question("s2", " " + "x".repeat(120)));
    expect(chimes).toEqual(["info", "info"]);
    expect(notices.map((n) => [n.sessionId, n.title, n.subtitle, n.body, n.state, n.tag])).toEqual([
      ["s1", "需要你协助", "Title of s1", "Which branch?\nmain or dev", "pending", "vask-session-s1"],
      ["s2", "需要你协助", "Title of s2", "x".repeat(96) + "…", "pending", "vask-session-s2"],
    ]);
    await clock.advance(1);
    await emit(question("s1"));
    expect(notices).toHaveLength(3);
    expect(chimes).toHaveLength(3);
  });

  it("ends a turn with a notice, then its digest when that says something else than the title", async () => {
    const { notices, chimes, digests, emit } = setup();
    await emit({ type: "session.status", sessionId: "s1", data: { status: "idle", reason: "completed" } });
    await emit({ type: "session.status", sessionId: "untitled", data: { status: "idle", reason: "error" } });
    expect(chimes).toEqual(["info", "error"]);
    expect(digests).toEqual(["notify:s1", "notify:untitled"]);
    expect(notices.map((n) => [n.title, n.subtitle, n.body, n.state])).toEqual([
      ["会话完成", "Title of s1", "Title of s1", "completed"],
      ["会话完成", "Title of s1", "Upload fixed", "completed"],
      ["会话出错", "untitled", "untitled", "error"],
      ["会话出错", "untitled", "Upload fixed", "error"],
    ]);
  });

  it.each([
    ["window focused: chime only", { focused: true }, 1, 0],
    ["end notices off: nothing", { settings: { "notifications.sessionEnd": false } }, 0, 0],
    ["sound off: notice only", { settings: { "notifications.sound": false } }, 0, 1],
  ])("%s", async (_what, options, chimeCount, noticeCount) => {
    const { notices, chimes, emit } = setup({ ...options, digest: "Title of s1" });
    await emit({ type: "session.status", sessionId: "s1", data: { status: "idle", reason: "completed" } });
    await emit({ type: "session.status", sessionId: "s1", data: { status: "idle", reason: "aborted" } });
    expect(chimes).toHaveLength(chimeCount);
    expect(notices).toHaveLength(noticeCount);
  });

  it("stops with event_scope_closed once its scope ended", async () => {
    const { emit, stop } = setup();
    stop();
    await expect(emit(question("s1"))).resolves.toBeUndefined();
    const late = setup();
    const event = question("s2");
    const pending = late.emit(event);
    late.stop();
    await expect(pending).rejects.toThrow(SCOPE_CLOSED);
  });
});
