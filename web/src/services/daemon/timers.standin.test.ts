import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { createDaemon } from "../../../../tools/standin/src/roles/daemon";
import { useDesktopInfo, useStandin } from "../../test-support/standin";
import { DaemonHttpError, type TimerDraft, timersApi } from "./timers";

// Every timer route against the stand-in daemon, in an order that builds on the previous steps,
// and the slot rules the scheduler relies on: a slot starts once, a run-now slot is consumed by its
// start, and a started or skipped slot moves the timer's next time past it.

const daemon = useStandin("daemon");

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeEach(() => daemon.role.timers.reset());

const sent = () => daemon.role.service.log.map((r) => `${r.method} ${r.path}`);
const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => undefined,
    (error: unknown) => error as DaemonHttpError,
  );

const draft = (name: string): TimerDraft => ({
  name,
  schedule: { kind: "calendar", unit: "week", weekday: 3, time: "09:30" },
  payload: { prompt: "summarise the news", providerId: "p", modelId: "m", thinkingLevel: "off", workspace: "/tmp" },
});

describe("timersApi", () => {
  it("creates, lists, patches, runs now and removes timers", async () => {
    const timer = await timersApi.create(draft("News"));
    expect(timer).toMatchObject({ name: "News", enabled: true, createdBy: "human", runCount: 0 });
    expect(timer.nextFireAt).toBeGreaterThan(Date.now());

    await timersApi.patch(timer.id, { enabled: false });
    expect((await timersApi.list(false)).map((t) => t.id)).toEqual([timer.id]);
    expect(await timersApi.list(true)).toEqual([]);

    await timersApi.runNow(timer.id);
    const [pending] = await timersApi.list();
    expect(pending.pendingSlotId).toMatch(new RegExp(`^${timer.id}:\\d+$`));

    await timersApi.remove(timer.id);
    expect(await timersApi.list()).toEqual([]);
    expect(sent()).toEqual([
      "POST /timers",
      "PATCH /timers/" + timer.id,
      "GET /timers",
      "GET /timers",
      "POST /timers/" + timer.id + "/run",
      "GET /timers",
      "DELETE /timers/" + timer.id,
      "GET /timers",
    ]);
    const create = daemon.role.service.log[0];
    expect(create.body).toMatchObject({ name: "News", createdBy: "human", payload: { prompt: "summarise the news" } });
  });

  it("reports runs: a slot starts once, run-now is consumed, a start or skip moves the next time", async () => {
    const timer = await timersApi.create(draft("Digest"));
    const current = `${timer.id}:${timer.nextFireAt}`;
    const firedAt = timer.nextFireAt;

    await timersApi.report(timer.id, { slotId: current, status: "running", source: "auto", firedAt, sessionId: "s1" });
    let [after] = await timersApi.list();
    expect(after.nextFireAt).toBe(firedAt + 7 * 24 * 3_600_000);
    expect(after.runCount).toBe(1);

    // The same slot again, and a slot that is neither current nor pending, are taken.
    for (const slotId of [current, `${timer.id}:123`]) {
      const error = await failure(timersApi.report(timer.id, { slotId, status: "running", source: "auto", firedAt }));
      expect(error?.status).toBe(409);
      expect(error?.message).toMatch(new RegExp(`^daemon POST /timers/${timer.id}/report → HTTP 409: \\{`));
    }

    await timersApi.runNow(timer.id);
    [after] = await timersApi.list();
    const manual = after.pendingSlotId!;
    await timersApi.report(timer.id, { slotId: manual, status: "running", source: "manual", firedAt: Date.now() });
    [after] = await timersApi.list();
    expect(after.pendingSlotId).toBeNull();
    expect(after.nextFireAt).toBe(firedAt + 7 * 24 * 3_600_000);

    // A report from a page clock far ahead moves the next time past that clock, not merely one step.
    const skippedAt = after.nextFireAt + 3 * 7 * 24 * 3_600_000 + 1;
    await timersApi.report(timer.id, {
      slotId: `${timer.id}:${after.nextFireAt}`,
      status: "skipped",
      source: "catchup",
      firedAt: skippedAt,
    });
    [after] = await timersApi.list();
    expect(after.nextFireAt).toBe(firedAt + 5 * 7 * 24 * 3_600_000);

    await timersApi.report(timer.id, {
      slotId: current,
      status: "completed",
      source: "auto",
      firedAt,
      summary: "done",
      usage: { inputTokens: 3, outputTokens: 4, costUsd: 0.01 },
    });
    const skipped = `${timer.id}:${firedAt + 7 * 24 * 3_600_000}`;
    expect((await timersApi.runs(timer.id, 2)).map((r) => [r.slotId, r.status])).toEqual([
      [skipped, "skipped"],
      [current, "completed"],
    ]);
    expect(sent().at(-1)).toBe(`GET /timers/${timer.id}/runs`);
    const all = await timersApi.runs(timer.id);
    expect(all.map((r) => r.slotId)).toEqual([skipped, current, manual]);
    expect(all[1]).toMatchObject({ summary: "done", sessionId: "s1", usage: { inputTokens: 3 } });
  });

  it("saves, lists and removes profiles", async () => {
    const made = await timersApi.saveProfile({ name: "Fast", subagentModels: { smol: "p/m:low" } });
    const changed = await timersApi.saveProfile({ ...made, subagentModels: { slow: "default" } });
    expect(changed).toEqual({ id: made.id, name: "Fast", subagentModels: { slow: "default" } });
    expect(await timersApi.profiles()).toEqual([changed]);
    await timersApi.removeProfile(made.id);
    expect(await timersApi.profiles()).toEqual([]);
    expect(sent()).toEqual([
      "POST /timers/profiles",
      `PUT /timers/profiles/${made.id}`,
      "GET /timers/profiles",
      `DELETE /timers/profiles/${made.id}`,
      "GET /timers/profiles",
    ]);
  });

  it("encodes ids and raises the status with the first 160 characters of the body", async () => {
    const long = "x".repeat(300);
    daemon.setFaults([{ path: "/timers/a%2Fb%20c/runs", status: 503, body: long }]);
    const error = await failure(timersApi.runs("a/b c"));
    expect(error).toBeInstanceOf(DaemonHttpError);
    expect(error?.status).toBe(503);
    expect(error?.message).toBe(`daemon GET /timers/a%2Fb%20c/runs?limit=20 → HTTP 503: "${"x".repeat(159)}`);

    const missing = await failure(timersApi.patch("nope", { enabled: true }));
    expect(missing?.status).toBe(404);
  });
});

describe("the stand-in's timers", () => {
  it("keep across a restart of the daemon in its data folder", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "timers-"));
    const env = { VASK_STANDIN_DATA_DIR: dir, VASK_DAEMON_ALLOWED_ORIGINS: "*" };
    try {
      const first = createDaemon(env);
      const url = `http://127.0.0.1:${await first.service.listen(0)}`;
      window.__VASK_DESKTOP__ = { daemonUrl: url };
      const timer = await timersApi.create(draft("Kept"));
      await first.service.close();
      const second = createDaemon(env);
      expect(second.timers.state.get().timers).toEqual([timer]);
    } finally {
      window.__VASK_DESKTOP__ = { daemonUrl: daemon.url };
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
