import { describe, expect, it } from "vitest";
import { LEASE_KEY, createLeaderLease } from "./leaderLease";
import { createWorld, timer } from "./timersTestKit";

// The scheduler on the fake clock: who leads, what fires when, how failures hold a timer back,
// and how a run goes from its start to its report.

const SEC = 1_000;
const MIN = 60 * SEC;

describe("leader lease", () => {
  const now = 1_000_000;
  it.each([
    ["no lease", undefined, true],
    ["a fresh lease of another window", { owner: "b", ts: now - 15 * SEC }, false],
    ["a stale lease of another window", { owner: "b", ts: now - 15 * SEC - 1 }, true],
    ["its own lease", { owner: "a", ts: now - 1 }, true],
    ["an unreadable value", "{not json", true],
    ["a value of the wrong shape", { owner: 7, ts: "x" }, true],
  ])("%s: leads %s", (_name, stored, leads) => {
    const world = createWorld();
    if (stored !== undefined) world.store.set(LEASE_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const lease = createLeaderLease(world.storage, "a");
    expect(lease.tryLead(now)).toBe(leads);
    expect(JSON.parse(world.store.get(LEASE_KEY)!)).toEqual(leads ? { owner: "a", ts: now } : stored);
  });

  it("only the leader fires; a stopping non-owner leaves the lease; the other takes over once it is stale", async () => {
    const world = createWorld();
    const now = world.clock.now();
    world.timers.push(timer("t1", now + 40 * SEC));
    const a = world.scheduler("a");
    const b = world.scheduler("b");
    await a.startTimerScheduler();
    await b.startTimerScheduler();
    await world.clock.advance(60 * SEC);
    expect(world.prompts).toHaveLength(1);
    expect(a.runningSlots().map((s) => s.slotId)).toEqual([`t1:${now + 40 * SEC}`]);
    expect(b.runningSlots()).toEqual([]);

    b.stopTimerScheduler();
    expect(JSON.parse(world.store.get(LEASE_KEY)!).owner).toBe("a");
    const c = world.scheduler("c");
    await c.startTimerScheduler();
    a.stopTimerScheduler();
    expect(world.store.get(LEASE_KEY)).toBeUndefined();
    // With the leader gone the next window's next renewal takes the lease.
    await world.clock.advance(5 * SEC);
    expect(JSON.parse(world.store.get(LEASE_KEY)!).owner).toBe("c");
    c.stopTimerScheduler();
  });
});

describe("firing", () => {
  it("fires a timer due 10 s ago in the second tick, not the first", async () => {
    const world = createWorld();
    const due = world.clock.now() - 10 * SEC;
    world.timers.push(timer("t1", due));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    expect(world.prompts).toEqual([]);
    expect(s.catchupQueue()).toEqual([]);
    await world.clock.advance(30 * SEC);
    expect(world.reports).toEqual([
      { slotId: `t1:${due}`, sessionId: "ses_1", status: "running", source: "auto", firedAt: world.clock.now() },
    ]);
    s.stopTimerScheduler();
  });

  it("offers an overdue timer for catch-up, never fires it behind the dialog, and a skip moves it on", async () => {
    const world = createWorld();
    const now = world.clock.now();
    world.timers.push(timer("late", now - 10 * MIN), timer("edge", now - 30 * SEC));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    // Exactly at the grace it is not overdue: it fires in the next tick instead.
    expect(s.catchupQueue().map((tm) => tm.id)).toEqual(["late"]);
    await world.clock.advance(90 * SEC);
    expect(world.reports.map((r) => r.slotId)).toEqual([`edge:${now - 30 * SEC}`]);

    await s.catchupSkip(s.catchupQueue()[0]);
    expect(world.reports.at(-1)).toEqual({
      slotId: `late:${now - 10 * MIN}`,
      status: "skipped",
      source: "catchup",
      firedAt: now - 10 * MIN,
    });
    expect(s.catchupQueue()).toEqual([]);
    await world.clock.advance(60 * SEC);
    expect(world.reports.filter((r) => r.slotId.startsWith("late:"))).toHaveLength(1);
    s.stopTimerScheduler();
  });

  it("runs a catch-up timer with its own toast and source", async () => {
    const world = createWorld();
    world.timers.push(timer("late", world.clock.now() - 2 * 3_600_000, { name: "晨报" }));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    await s.catchupRunAll();
    expect(world.toasts).toEqual([["⏰ 补执行定时任务「晨报」（离开期间到期）", "info"]]);
    expect(world.reports.map((r) => [r.status, r.source])).toEqual([["running", "catchup"]]);
    s.stopTimerScheduler();
  });

  it("queues a third due timer with its toast, then starts it when a run ends if still due, else drops it", async () => {
    for (const stillDue of [true, false]) {
      const world = createWorld();
      const now = world.clock.now();
      world.timers.push(timer("a", now + 10 * SEC), timer("b", now + 10 * SEC), timer("c", now + 10 * SEC));
      const s = world.scheduler("w");
      await s.startTimerScheduler();
      await world.clock.advance(30 * SEC);
      expect(s.runningSlots().map((r) => r.timerId)).toEqual(["a", "b"]);
      expect(world.toasts.at(-1)).toEqual(["⏳ 定时任务「Timer c」排队中（执行槽满）", "info"]);
      if (!stillDue) world.timers[2].nextFireAt = now + 3_600_000;
      world.endTurn("ses_1");
      await world.clock.settle();
      await world.clock.settle();
      expect(s.runningSlots().map((r) => r.timerId)).toEqual(stillDue ? ["b", "c"] : ["b"]);
      s.stopTimerScheduler();
    }
  });

  it("coalesces tick requests made during a tick into one more tick", async () => {
    const world = createWorld();
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    world.lists();
    s.page.showAgain();
    s.page.focus();
    s.page.showAgain();
    await world.clock.settle();
    await world.clock.settle();
    expect(world.lists()).toBe(2);
    // The chain restarts from the end of the last tick.
    await world.clock.advance(29 * SEC);
    expect(world.lists()).toBe(0);
    await world.clock.advance(1 * SEC);
    expect(world.lists()).toBe(1);
    s.stopTimerScheduler();
  });

  it.each([
    ["2 h ahead", 2 * 3_600_000, 2],
    ["59 s ahead", 59 * SEC, 1],
  ])("a wall clock %s of the monotonic one reads the list %s times in the next tick", async (_n, jump, lists) => {
    const world = createWorld();
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    world.lists();
    world.clock.jumpWall(jump);
    await world.clock.advance(30 * SEC);
    expect(world.lists()).toBe(lists);
    s.stopTimerScheduler();
  });
});

describe("back-off", () => {
  it("holds a failing timer back 5, 10, 20 and 40 minutes, disables it at the fifth, and a success resets", async () => {
    const world = createWorld();
    world.timers.push(timer("f", world.clock.now() + 10 * SEC, { name: "坏" }));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    let sessions = 0;
    /** Makes the timer due, waits for its run and ends it; gives the time from due to start. */
    const runOnce = async (outcome: "completed" | "error") => {
      world.timers[0].nextFireAt = world.clock.now();
      const dueAt = world.clock.now();
      for (let tick = 0; world.prompts.length === sessions; tick++) {
        if (tick > 200) throw new Error("the timer never fired again");
        await world.clock.advance(30 * SEC);
      }
      sessions += 1;
      const waited = world.clock.now() - dueAt;
      world.endTurn(`ses_${sessions}`, outcome);
      await world.clock.settle();
      await world.clock.settle();
      return waited;
    };
    await runOnce("error");
    await runOnce("completed").then((waited) => expect(waited).toBeGreaterThanOrEqual(5 * MIN));
    const held: number[] = [];
    for (let i = 0; i < 4; i++) held.push(await runOnce("error"));
    // The first waits only for a tick: the success before it reset the count.
    expect(held.map((ms) => Math.floor(ms / MIN))).toEqual([0, 5, 10, 20]);
    await runOnce("error").then((waited) => expect(waited).toBeGreaterThanOrEqual(40 * MIN));
    expect(world.timers[0].enabled).toBe(false);
    expect(world.toasts.at(-1)).toEqual([
      "🛑 定时任务「坏」连续失败 5 次，已自动停止（排查后请手动重新启用）",
      "error",
    ]);
    s.stopTimerScheduler();
  });
});

describe("runs", () => {
  it("starts in order: session, labels, running report, prompt with the instruction; reports the outcome", async () => {
    const world = createWorld();
    const now = world.clock.now();
    world.timers.push(
      timer("t1", now + 10 * SEC, {
        name: "日报",
        payload: {
          prompt: "写日报",
          providerId: "p",
          modelId: "m",
          thinkingLevel: "high",
          workspace: "/ws",
          profileId: "pf",
        },
      }),
    );
    const s = world.scheduler("a", [{ providerId: "p", modelId: "m" }]);
    await s.startTimerScheduler();
    world.calls.length = 0;
    await world.clock.advance(30 * SEC);
    const firedAt = world.clock.now();
    expect(world.calls.filter((c) => c !== "list")).toEqual([
      "create ⏰ 日报 in /ws",
      'labels ses_1 ["timer:t1","headless"]',
      `report t1:${now + 10 * SEC} running`,
      "prompt ses_1",
      "subagent smol p/small",
      "subagent designer p/draw:high",
    ]);
    const [prompt] = world.prompts;
    expect(prompt.text).toMatch(/^【系统指令】你是「定时任务系统」创建的执行代理（定时器 ID：t1，名称：「日报」）/);
    expect(prompt.text).toMatch(/\n\n写日报$/);
    expect(prompt).toMatchObject({
      clientRequestId: `timer_t1_${firedAt}`,
      model: { providerId: "p", modelId: "m" },
      thinkingLevel: "high",
    });
    expect(s.timerSessionCard("ses_1")).toEqual({
      timerId: "t1",
      name: "日报",
      scheduleText: "每小时",
      runNumber: 1,
      firedAt,
    });

    world.endTurn("ses_1", "error", "x".repeat(499) + "😀");
    await world.clock.settle();
    await world.clock.settle();
    expect(world.reports.at(-1)).toEqual({
      slotId: `t1:${now + 10 * SEC}`,
      sessionId: "ses_1",
      status: "error",
      source: "auto",
      firedAt,
      finishedAt: firedAt,
      summary: "x".repeat(499),
      usage: { inputTokens: 10, outputTokens: 20, costUsd: 0.5 },
      error: "provider down",
    });
    expect(s.timerLastStatus("t1")).toBe("error");
    expect(world.toasts.at(-1)).toEqual(["❌ 定时任务「日报」执行失败：provider down", "error"]);
    world.clickers.at(-1)!();
    expect(world.opened).toEqual(["ses_1"]);
    s.stopTimerScheduler();
  });

  it("toasts a start, a credits failure and a success; the last status and the session card are read back at the next start", async () => {
    const world = createWorld();
    world.timers.push(timer("t1", world.clock.now() + 10 * SEC, { name: "汇总" }));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    await world.clock.advance(30 * SEC);
    world.emit("ses_1", "session.error", { tondErrorType: "provider_unavailable" });
    world.emit("ses_1", "session.error", { tondErrorType: "credits_required" });
    world.endTurn("ses_1");
    await world.clock.settle();
    await world.clock.settle();
    expect(world.toasts).toEqual([
      ["⏰ 定时任务「汇总」已开始执行", "info"],
      ["❌ 定时任务「汇总」因额度不足失败", "error"],
      ["✅ 定时任务「汇总」执行完成", "success"],
    ]);
    s.stopTimerScheduler();
    const next = world.scheduler("b");
    await next.startTimerScheduler();
    expect(next.timerLastStatus("t1")).toBe("completed");
    expect(next.timerSessionCard("ses_1")?.name).toBe("汇总");
    next.stopTimerScheduler();
  });

  it("leaves the model out when the model list does not hold it", async () => {
    const world = createWorld();
    world.timers.push(timer("t1", world.clock.now() + 10 * SEC));
    const s = world.scheduler("a", [{ providerId: "other", modelId: "m" }]);
    await s.startTimerScheduler();
    await world.clock.advance(30 * SEC);
    expect(world.prompts[0].model).toBeUndefined();
    s.stopTimerScheduler();
  });

  it("drops the run quietly on a 409 at the report, deleting its session", async () => {
    const world = createWorld();
    world.timers.push(timer("t1", world.clock.now() + 10 * SEC));
    world.faults.report = 409;
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    world.calls.length = 0;
    await world.clock.advance(30 * SEC);
    expect(world.calls.filter((c) => c !== "list")).toEqual([
      "create ⏰ Timer t1 in /ws",
      'labels ses_1 ["timer:t1","headless"]',
      expect.stringMatching(/^report t1:\d+ running$/),
      "delete ses_1",
    ]);
    expect(s.runningSlots()).toEqual([]);
    expect(world.toasts.map(([, level]) => level)).toEqual(["info"]);
    s.stopTimerScheduler();
  });

  it("finishes a run as an error when the engine fails at the start", async () => {
    const world = createWorld();
    world.timers.push(timer("t1", world.clock.now() + 10 * SEC));
    world.engineFaults.create = new Error("engine down");
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    await world.clock.advance(30 * SEC);
    expect(world.reports.at(-1)).toMatchObject({ status: "error", error: "engine down" });
    expect(world.reports.at(-1)!.sessionId).toBeUndefined();
    s.stopTimerScheduler();
  });

  it("aborts a run the daemon was asked to stop, then reports it aborted without holding the timer back", async () => {
    const world = createWorld();
    const at = world.clock.now() + 10 * SEC;
    world.timers.push(timer("t1", at));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    await world.clock.advance(30 * SEC);
    world.timers[0].killRequestedSlotId = `t1:${at}`;
    await world.clock.advance(30 * SEC);
    expect(world.calls).toContain("abort ses_1");
    expect(s.runningSlots()).toHaveLength(1);
    world.endTurn("ses_1", "aborted");
    await world.clock.settle();
    await world.clock.settle();
    expect(world.reports.at(-1)).toMatchObject({ slotId: `t1:${at}`, status: "aborted" });
    expect(world.toasts.at(-1)).toEqual(["❌ 定时任务「Timer t1」执行失败：已中止", "warning"]);
    world.timers[0].killRequestedSlotId = null;
    world.timers[0].nextFireAt = world.clock.now();
    await world.clock.advance(30 * SEC);
    expect(world.prompts).toHaveLength(2);
    s.stopTimerScheduler();
  });

  it("finishes a run whose session the engine no longer has, but not one it merely failed to read", async () => {
    const world = createWorld();
    world.timers.push(timer("t1", world.clock.now() + 10 * SEC), timer("t2", world.clock.now() + 10 * SEC));
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    await world.clock.advance(30 * SEC);
    world.sessions.delete("ses_1");
    const read = world.engine.getSession;
    world.engine.getSession = async (id) => {
      if (id === "ses_2") throw Object.assign(new Error("engine unreachable"), { status: 502 });
      return read(id);
    };
    await world.clock.advance(30 * SEC);
    expect(world.reports.filter((r) => r.status !== "running").map((r) => [r.sessionId, r.status])).toEqual([
      ["ses_1", "completed"],
    ]);
    expect(s.runningSlots().map((r) => r.sessionId)).toEqual(["ses_2"]);
    s.stopTimerScheduler();
  });

  it("adopts the daemon's running runs at start: a busy one is followed, an idle one finished with its outcome", async () => {
    const world = createWorld();
    const now = world.clock.now();
    world.timers.push(timer("busy", now + 3_600_000), timer("idle", now + 3_600_000));
    const engine = world.scheduler("setup");
    // Two sessions left by a window that went away mid-run.
    for (const id of ["busy", "idle"]) {
      world.timers.find((tm) => tm.id === id)!.pendingSlotId = `${id}:1`;
    }
    await engine.startTimerScheduler();
    engine.stopTimerScheduler();
    world.endTurn("ses_2", "error", "half", false);
    world.reports.length = 0;

    const s = world.scheduler("a");
    await s.startTimerScheduler();
    expect(s.runningSlots().map((r) => [r.slotId, r.sessionId])).toEqual([["busy:1", "ses_1"]]);
    expect(world.reports).toEqual([expect.objectContaining({ slotId: "idle:1", status: "error", summary: "half" })]);
    world.endTurn("ses_1");
    await world.clock.settle();
    await world.clock.settle();
    expect(world.reports.at(-1)).toMatchObject({ slotId: "busy:1", status: "completed", source: "manual" });
    s.stopTimerScheduler();
  });

  it("keeps the last 20 unsent reports and sends them in a later tick", async () => {
    const world = createWorld();
    for (let i = 0; i < 25; i++)
      world.timers.push(timer(`t${i}`, world.clock.now() + 3_600_000, { pendingSlotId: `t${i}:1` }));
    // Every report fails: each start ends as an error whose report is kept for later.
    world.faults.reportsFailing = 1_000;
    const s = world.scheduler("a");
    await s.startTimerScheduler();
    expect(world.calls.filter((c) => c.endsWith(" error"))).toHaveLength(25);
    world.faults.reportsFailing = 0;
    world.calls.length = 0;
    await world.clock.advance(30 * SEC);
    expect(world.calls.filter((c) => c.endsWith(" error"))).toEqual(
      Array.from({ length: 20 }, (_, i) => `report t${i + 5}:1 error`),
    );
    s.stopTimerScheduler();
  });
});
