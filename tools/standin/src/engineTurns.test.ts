import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { startEngine } from "./engineTestKit.js";
import { until } from "./sseReader.js";

// Turns against the engine's real routes and streams at pace 0: what the streams carry must add up
// to what the next history page says, in both projections.

type Engine = Awaited<ReturnType<typeof startEngine>>;
type Json = Record<string, any>;

/** Plays the session's turn to its end, answering each permission and question as it comes. */
async function drive(e: Engine, id: string, answers: { decision?: string; answer?: unknown } = {}) {
  for (;;) {
    const held = await Promise.race([
      e.sessions.whenIdle(id).then(() => false),
      e.sessions.whenHeld(id).then(() => true),
    ]);
    if (!held) return;
    const hold = (e.sessions.describe().sessions as Json[]).find((s) => s.id === id)!.turn.hold;
    if (hold.kind === "permission")
      assert.equal(
        (await e.json("POST", `/agent/permissions/${hold.requestId}`, { decision: answers.decision ?? "allow" }))
          .status,
        200,
      );
    else if (hold.kind === "question")
      assert.equal(
        (await e.json("POST", `/agent/questions/${hold.requestId}`, { answer: answers.answer ?? "Go" })).status,
        200,
      );
    else assert.ok(e.sessions.release(id));
  }
}

/** The view items a client holds after applying the frames in order (the engine never overlaps deltas). */
function replayView(start: Json, frames: Json[]): Map<string, Json> {
  const items = new Map<string, Json>(start.items.map((i: Json) => [i.message.id, structuredClone(i)]));
  let revision = start.revision;
  for (const f of frames) {
    if (f.kind === "delta") {
      assert.equal(f.revision, revision, "a delta carries the current revision");
      const item = items.get(f.messageId) as Json;
      assert.ok(f.contentVersion > item.contentVersion);
      let part = item.message.parts.find((p: Json) => p.id === f.partId);
      if (!part) item.message.parts.push((part = { id: f.partId, kind: f.partType, text: "" }));
      assert.equal(f.offset, part.text.length, "a delta starts where the part's text ends");
      part.text += f.delta;
      item.contentVersion = f.contentVersion;
      continue;
    }
    assert.equal(f.kind, "change");
    assert.equal(f.prevRevision, revision, "change frames chain by revision");
    revision = f.revision;
    for (const id of f.removed) items.delete(id);
    for (const item of f.items) {
      const held = items.get(item.message.id);
      // One contentVersion names one content: a late copy of an older state never wins a tie.
      if (held?.contentVersion === item.contentVersion)
        assert.deepEqual(item, held, `two states of ${item.message.id} share a version`);
      if (!held || item.contentVersion >= held.contentVersion) items.set(item.message.id, structuredClone(item));
    }
  }
  return items;
}

/** Texts per message as the message events build them; each "message.end" must match its deltas. */
function replayMessages(events: Json[]): Map<string, Json> {
  const messages = new Map<string, Json>();
  const text = (m: Json) =>
    m.parts.filter((p: Json) => p.kind === "text" || p.kind === "thinking").map((p: Json) => `${p.id}:${p.text}`);
  for (const { type, data } of events) {
    if (type === "message.start") messages.set(data.messageId, structuredClone(data.message));
    if (type === "message.delta") {
      const m = messages.get(data.messageId) as Json;
      let part = m.parts.find((p: Json) => p.id === data.partId);
      if (!part) m.parts.push((part = { id: data.partId, kind: data.partType, text: "" }));
      part.text += data.delta;
    }
    if (type === "message.end") {
      assert.deepEqual(
        text(messages.get(data.messageId) ?? { parts: [] }),
        text(data.message),
        `deltas of ${data.messageId}`,
      );
      messages.set(data.messageId, data.message);
    }
  }
  return messages;
}

const business = (frames: Json[]) => frames.filter((f) => typeof f.type === "string" && f.type !== "server.heartbeat");

describe("engine turns", () => {
  // The last column sets the outcome through the control route instead of the script's own.
  type Case = [string, "view" | "events", { decision?: string; answer?: unknown }, string, string?, boolean?];
  const cases: Case[] = [
    ["default", "view", {}, "completed"],
    ["full", "view", { decision: "allow", answer: "Rust" }, "completed"],
    ["full", "events", { decision: "deny", answer: null }, "completed"],
    ["subagents", "view", {}, "completed"],
    ["error", "view", {}, "error", "provider_unavailable"],
    ["default", "view", {}, "error", "credits_required", true],
  ];
  for (const [script, projection, answers, reason, errorType, override] of cases) {
    test(`the ${script} script in the ${projection} projection, ending ${errorType ?? reason}: streams and pages agree`, async () => {
      const e = await startEngine();
      e.sessions.configure({ projection });
      const id = await e.newSession();
      if (override) e.sessions.setNextScript(id, script, { reason: "error", tondErrorType: errorType });
      const global = await e.stream("/agent/events");
      const own = await e.stream(`/agent/sessions/${id}/events`);
      await global.count(1);
      await own.count(1);
      const before = await e.page(id);
      const accepted = await e.json("POST", `/agent/sessions/${id}/prompt`, {
        text: `please ${script}`,
        clientRequestId: "req-1",
        projectionVersion: 1,
      });
      assert.deepEqual(
        [accepted.body.status, accepted.body.execution, accepted.body.stopEpisode.phase],
        ["accepted", "confirmed", "continuing"],
      );
      await drive(e, id, answers);
      await own.until(() => own.all().some((f) => f.type === "session.updated" && f.data.status === "idle"));
      const page = await e.page(id);

      const events = business(own.all());
      const seqs = events.map((f) => f.seq);
      assert.deepEqual(
        seqs,
        seqs.map((_, i) => own.json(0).seq + 1 + i),
        "the session stream counts up without gaps",
      );
      const workspace = e.sessions.state.get(id).workspace;
      for (const f of events)
        assert.deepEqual(
          [f.sessionId, f.workspace, typeof f.ts, f.boot, typeof f.data],
          [id, workspace, "number", e.engine.events.boot, "object"],
        );
      const mine = business(global.all()).filter((f) => f.sessionId === id);
      assert.deepEqual(
        mine.map((f) => f.type),
        events.map((f) => f.type),
        "the global stream carries the same events",
      );
      assert.deepEqual(
        mine.map((f) => f.seq),
        mine.map((_, i) => mine[0].seq + i),
      );

      const status = events.filter((f) => f.type === "session.status").map((f) => f.data);
      assert.deepEqual(
        status.map((s) => s.status),
        ["busy", "idle"],
      );
      assert.deepEqual(
        [status[1].reason, status[1].lastTerminal.reason, status[1].error?.tondErrorType],
        [reason, reason, errorType],
      );
      const errors = events.filter((f) => f.type === "session.error").map((f) => f.data.tondErrorType);
      assert.deepEqual(errors, errorType ? [errorType] : [], "a failed turn says why once");
      const user = page.messages.find((m: Json) => m.role === "user");
      assert.deepEqual([user.id, user.clientRequestId], [accepted.body.messageId, "req-1"]);

      const messages = replayMessages(events);
      assert.deepEqual(
        page.messages.map((m: Json) => messages.get(m.id)),
        page.messages,
        "message events give the page's messages",
      );
      const last = page.messages.at(-1);
      assert.equal(last.finishReason, reason === "completed" ? "stop" : "error");
      assert.ok(last.usage.outputTokens > 0);

      const view = events.filter((f) => f.type.startsWith("session.view")).map((f) => f.data);
      if (projection === "events") {
        assert.deepEqual([view.length, page.view], [0, undefined]);
        return;
      }
      const held = replayView(before.view, view);
      assert.deepEqual(
        page.view.items.map((i: Json) => held.get(i.message.id)),
        page.view.items,
        "view frames give the page's snapshot",
      );
      const end = view.at(-1);
      assert.deepEqual(
        [end.kind, end.busy, end.terminal.reason, end.terminal.revision],
        ["change", false, reason, end.revision],
        "the last change frame carries the terminal",
      );
      assert.deepEqual([page.view.busy, page.view.terminal, page.view.revision], [false, end.terminal, end.revision]);
      global.close();
      own.close();
    });
  }

  test("permissions and questions: listed by workspace, answered once, unknown ids 404; deny fails the tool", async () => {
    const e = await startEngine();
    const id = await e.newSession();
    e.sessions.setNextScript(id, "full");
    const own = await e.stream(`/agent/sessions/${id}/events`);
    await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "go" });
    await e.sessions.whenHeld(id);
    const workspace = e.sessions.state.get(id).workspace;
    // Only this session's requests: seeded sessions hold some of their own.
    const listed = async (kind: string, ws: string) => {
      const answer = await e.json("GET", `/agent/${kind}`, undefined, { "X-Tond-Workspace": encodeURIComponent(ws) });
      return { ...answer, body: { requests: answer.body.requests.filter((r: Json) => r.sessionId === id) } };
    };
    const [permission] = (await listed("permissions", workspace)).body.requests;
    assert.deepEqual(
      [permission.sessionId, permission.tool, permission.options],
      [id, "bash", ["allow", "always", "deny"]],
    );
    assert.deepEqual((await listed("permissions", "/elsewhere")).body.requests, []);
    assert.equal(
      (await e.json("POST", `/agent/questions/${permission.requestId}`, { answer: "x" })).status,
      404,
      "not a question",
    );
    assert.equal(
      (await e.json("POST", `/agent/permissions/${permission.requestId}`, { decision: "maybe" })).status,
      400,
    );
    assert.equal(
      (await e.json("POST", `/agent/permissions/${permission.requestId}`, { decision: "deny" })).status,
      200,
    );
    assert.equal(
      (await e.json("POST", `/agent/permissions/${permission.requestId}`, { decision: "allow" })).status,
      404,
      "answered already",
    );
    await e.sessions.whenHeld(id);
    const [question] = (await listed("questions", workspace)).body.requests;
    assert.deepEqual(
      [question.askIdentity.questionId, question.options.map((o: Json) => o.label)],
      [question.requestId, ["TypeScript", "Rust", "Go"]],
    );
    await e.json("POST", `/agent/questions/${question.requestId}`, { answer: "Go" });
    await e.sessions.whenIdle(id);
    await own.until(() => own.all().some((f) => f.type === "session.status" && f.data.status === "idle"));
    const ends = own.all().filter((f) => f.type === "tool.end");
    assert.deepEqual(ends.find((f) => f.data.toolCallId === permission.toolCallId)?.data.status, "error");
    assert.deepEqual(ends.find((f) => f.data.toolCallId === question.toolCallId)?.data.result, { answer: "Go" });
    assert.ok(
      ends.some((f) => f.data.tond?.fileChanges?.length),
      "the edit carries its file changes",
    );
    assert.ok(
      ends.some((f) => f.data.todoSnapshot?.items?.length),
      "the todo tool carries its snapshot",
    );
    const text = (await e.page(id)).messages.at(-1).parts[0].text;
    assert.match(text, /^权限：deny；语言：Go。/);
    own.close();
  });

  test("a hold waits for the control route alone; releasing nothing is refused", async () => {
    const e = await startEngine();
    const id = await e.newSession();
    await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "hold on" });
    await e.sessions.whenHeld(id);
    const control = (body: Json) => e.json("POST", "/__standin/engine-sessions", body);
    const state = (await e.json("GET", "/__standin/engine-sessions")).body.sessions.find((s: Json) => s.id === id);
    assert.deepEqual([state.turn.script, state.turn.hold.kind], ["hold", "hold"]);
    assert.equal((await control({ do: "release", session: "ses_readme" })).status, 409);
    assert.equal((await control({ do: "release", session: id })).status, 200);
    await e.sessions.whenIdle(id);
    assert.deepEqual(
      (await e.page(id)).messages.at(-1).parts.map((p: Json) => p.text),
      ["开始之前先等一下……", "继续：hold on"],
    );
  });

  test("queue: a busy session refuses a plain prompt, takes steering into the turn and runs follow-ups after it", async () => {
    const e = await startEngine();
    const id = await e.newSession();
    const own = await e.stream(`/agent/sessions/${id}/events`);
    const prompt = (text: string, extra: Json = {}) =>
      e.json("POST", `/agent/sessions/${id}/prompt`, { text, ...extra });
    await prompt("hold first");
    await e.sessions.whenHeld(id);
    const refused = await prompt("plain");
    assert.deepEqual([refused.status, refused.body.error], [409, "session_busy"]);
    const steer = await prompt("steer me", { queue: "steer", clientRequestId: "s-1" });
    const follow = await prompt("then this", { queue: "followUp", clientRequestId: "f-1" });
    const withdrawn = await prompt("never mind", { queue: "followUp" });
    assert.deepEqual([steer.body.status, steer.body.queued, follow.body.position], ["queued", true, 1]);
    assert.deepEqual(
      (await prompt("then this again", { queue: "followUp", clientRequestId: "f-1" })).body.messageId,
      follow.body.messageId,
      "a repeated request is not queued twice",
    );
    assert.equal((await e.json("DELETE", `/agent/sessions/${id}/queue/${withdrawn.body.messageId}`)).status, 200);
    assert.equal((await e.json("DELETE", `/agent/sessions/${id}/queue/${withdrawn.body.messageId}`)).status, 404);
    const queue = (await e.json("GET", `/agent/sessions/${id}/queue`)).body;
    assert.deepEqual(
      [queue.steering, queue.followUp, queue.items.map((q: Json) => q.text), queue.stopEpisode.phase],
      [1, 1, ["steer me", "then this"], "continuing"],
    );
    assert.equal((await e.json("POST", `/agent/sessions/${id}/queue/drain`)).status, 409, "no drain while busy");

    e.sessions.release(id);
    await e.sessions.whenIdle(id);
    const users = (await e.page(id)).messages
      .filter((m: Json) => m.role === "user")
      .map((m: Json) => [m.parts[0].text, m.steering === true]);
    assert.deepEqual(users, [
      ["hold first", false],
      ["steer me", true],
      ["then this", false],
    ]);
    const page = await e.page(id);
    assert.deepEqual(
      [
        page.view.receipts[steer.body.messageId].state,
        page.view.receipts[follow.body.messageId].state,
        page.view.receipts[withdrawn.body.messageId].state,
      ],
      ["admitted", "admitted", "removed"],
    );
    await own.until(
      () => own.all().filter((f) => f.type === "session.status" && f.data.status === "idle").length === 2,
    );
    const dispatched = own
      .all()
      .filter((f) => f.type === "queue.updated" && f.data.dispatchedMessageId)
      .map((f) => f.data.dispatchedMessageId);
    assert.deepEqual(dispatched, [steer.body.messageId, follow.body.messageId]);
    assert.ok(own.all().some((f) => f.type === "message.removed" && f.data.messageId === withdrawn.body.messageId));
    own.close();
  });

  test("abort: ends the turn aborted keeping what streamed; with the switch the terminal waits for a release", async () => {
    const e = await startEngine();
    for (const withhold of [false, true]) {
      e.sessions.configure({ withholdTerminal: withhold });
      const id = await e.newSession();
      await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "hold" });
      await e.sessions.whenHeld(id);
      await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "later", queue: "followUp" });
      const abort = await e.json("POST", `/agent/sessions/${id}/abort`, { stopActionId: "stop-1" });
      if (withhold) {
        assert.equal(abort.body.stop, undefined);
        const turn = () => (e.sessions.describe().sessions as Json[]).find((s) => s.id === id)!.turn;
        await until(() => turn().withheld === true);
        assert.deepEqual(
          [e.sessions.state.get(id).status, turn().stopped],
          ["busy", "aborted"],
          "stopped, but no terminal yet",
        );
        assert.ok(e.sessions.release(id));
      } else
        assert.deepEqual(abort.body.stop, {
          epoch: 1,
          ownerEpoch: 1,
          count: 1,
          phase: "settling",
          lastActionId: "stop-1",
        });
      await e.sessions.whenIdle(id);
      const page = await e.page(id);
      const last = page.messages.at(-1);
      assert.deepEqual(
        [last.parts[0].text, last.finishReason, page.view.terminal.reason],
        ["开始之前先等一下……", "aborted", "aborted"],
      );
      assert.equal(page.view.queue.length, 1, "follow-ups wait after an abort");
      const drained = await e.json("POST", `/agent/sessions/${id}/queue/drain`);
      assert.equal(drained.body.drained, 1);
      await e.sessions.whenIdle(id);
      assert.equal((await e.page(id)).messages.filter((m: Json) => m.role === "user").at(-1).parts[0].text, "later");
    }
  });

  test("an engine restart mid-turn ends it interrupted, keeps what streamed, and loses the queue", async () => {
    const e = await startEngine();
    const id = await e.newSession();
    await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "hold" });
    await e.sessions.whenHeld(id);
    const queued = await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "queued", queue: "followUp" });
    const oldBoot = e.engine.events.boot;
    const restarted = await e.json("POST", "/__standin/engine-events", { do: "restart" });
    assert.equal(restarted.status, 200);
    await e.sessions.whenIdle(id);
    const page = await e.page(id);
    assert.notEqual(page.view.boot, oldBoot);
    assert.deepEqual(
      [page.messages.at(-1).parts[0].text, page.view.terminal.reason, page.view.receipts[queued.body.messageId].state],
      ["开始之前先等一下……", "error", "lost"],
    );
    assert.deepEqual(page.view.queue, []);
    assert.equal((await e.json("GET", `/agent/sessions/${id}`)).body.lastTerminal.reason, "error");
    // The turn's end was numbered on the new run: a client that reconnects sees it as missed.
    const own = await e.stream(`/agent/sessions/${id}/events`);
    await own.count(1);
    assert.deepEqual([own.json(0).boot, own.json(0).seq > 0], [e.engine.events.boot, true]);
    own.close();
  });

  test("a dropped stream at a hold: the turn goes on and the new connection's baseline counts what it missed", async () => {
    const e = await startEngine();
    const id = await e.newSession();
    const first = await e.stream(`/agent/sessions/${id}/events`);
    await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "permission" });
    await e.sessions.whenHeld(id);
    await e.json("POST", "/__standin/engine-events", { stream: id, do: "drop" });
    await first.ended();
    const seen = business(first.all()).at(-1)!.seq;
    const request = (await e.json("GET", "/agent/permissions")).body.requests.find((r: Json) => r.sessionId === id);
    await e.json("POST", `/agent/permissions/${request.requestId}`, { decision: "allow" });
    const second = await e.stream(`/agent/sessions/${id}/events`);
    await e.sessions.whenIdle(id);
    await second.count(1);
    assert.ok(second.json(0).seq > seen, "the baseline is past the frames sent while away");
    assert.deepEqual((await e.page(id)).messages.at(-1).parts[0].text, "测试命令的审批结果：allow。");
    second.close();
  });

  test("sessions: the list events, PATCH of title and labels, reconcile (and its switch), and the data folder", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "standin-engine-"));
    after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const e = await startEngine({ VASK_STANDIN_DATA_DIR: dir });
    const global = await e.stream("/agent/events");
    const id = await e.newSession();
    await e.json("PATCH", `/agent/sessions/${id}`, { title: "定时任务", labels: ["timer:t1"] });
    assert.equal((await e.json("PATCH", `/agent/sessions/${id}`, { labels: "timer" })).status, 400);
    await e.json("POST", `/agent/sessions/${id}/prompt`, { text: "hi" });
    await e.sessions.whenIdle(id);
    const reconcile = (await e.json("GET", `/agent/sessions/${id}/reconcile?mode=light`)).body;
    for (const key of ["asOf", "busy", "turnStartedAt", "lastTerminal", "queue", "subagents", "stopEpisode"])
      assert.ok(key in reconcile, key);
    assert.deepEqual(
      [reconcile.busy, reconcile.lastTerminal.reason, reconcile.queue],
      [false, "completed", { steering: 0, followUp: 0 }],
    );
    e.sessions.configure({ reconcile: false });
    assert.equal((await e.json("GET", `/agent/sessions/${id}/reconcile?mode=full`)).status, 404);
    await e.json("DELETE", "/agent/sessions/ses_readme");
    await global.until(() => global.all().some((f) => f.type === "session.deleted"));
    const list = global
      .all()
      .filter((f) => ["session.created", "session.updated", "session.status", "session.deleted"].includes(f.type));
    assert.deepEqual(
      list.map((f) => f.type),
      ["session.created", "session.updated", "session.status", "session.status", "session.updated", "session.deleted"],
    );
    assert.deepEqual([list[1].data.title, list[1].data.labels], ["定时任务", ["timer:t1"]]);
    assert.deepEqual(list.at(-1)!.data, { id: "ses_readme" });
    global.close();

    // A second run over the same folder has the turn, not the deleted session.
    const again = await startEngine({ VASK_STANDIN_DATA_DIR: dir });
    assert.deepEqual(
      (await again.page(id)).messages.map((m: Json) => m.role),
      ["user", "assistant", "assistant"],
    );
    assert.equal((await again.json("GET", "/agent/sessions/ses_readme")).status, 404);
    assert.equal((await again.json("GET", "/agent/sessions/ses_long")).body.messageCount, 200);
  });
});
