import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { startEngine } from "./engineTestKit.js";

// History pages as the session store reads them: one page at a time from the newest, a view
// snapshot of only that page, and cursors that go stale when the history is reshaped.

const MARKER_KEYS = ["compactions", "meta", "notices", "ttsr", "branchSummaries", "fallbacks"];

describe("engine history pages", () => {
  for (const projection of ["view", "events"] as const) {
    test(`walking the long seeded session back from its last page meets every message and marker once (${projection})`, async () => {
      const { sessions, page, engine } = await startEngine();
      sessions.configure({ projection });
      const sizes: number[] = [];
      const ids: string[] = [];
      const markers: string[] = [];
      let cursor: string | undefined;
      do {
        const p = await page("ses_long", cursor ? `limit=50&cursor=${cursor}` : "limit=30");
        sizes.push(p.messages.length);
        ids.unshift(...p.messages.map((m: { id: string }) => m.id));
        for (const key of MARKER_KEYS) markers.push(...p[key].map((m: { id: string }) => m.id));
        const toolParts = p.messages.flatMap((m: { parts: Array<{ toolCallId?: string }> }) =>
          m.parts.filter((x) => x.toolCallId).map((x) => x.toolCallId),
        );
        assert.deepEqual(
          p.tools.map((t: { toolCallId: string }) => t.toolCallId),
          toolParts,
          "a page brings the tool calls its messages name",
        );
        if (projection === "view") {
          assert.deepEqual([p.view.version, p.view.kind, p.view.boot], [1, "snapshot", engine.events.boot]);
          assert.deepEqual(
            p.view.items.map((i: { message: { id: string } }) => i.message.id),
            p.messages.map((m: { id: string }) => m.id),
          );
        } else assert.equal(p.view, undefined);
        cursor = p.nextCursor;
      } while (cursor);
      assert.deepEqual(sizes, [30, 50, 50, 50, 20]);
      assert.equal(new Set(ids).size, 200);
      assert.deepEqual(
        ids,
        sessions.state.get("ses_long").messages.map((m) => m.id),
      );
      assert.deepEqual(markers.sort(), ["cmp_long_1", "meta_long_1", "ntc_long_1"]);
    });
  }

  test("cursors are refused when not ours (400) and answer 409 stale_cursor once the history was reshaped", async () => {
    const { json, sessions, page, stream } = await startEngine();
    const last = await page("ses_long");
    const second = await page("ses_long", `limit=50&cursor=${last.nextCursor}`);
    const known = last.messages[0].id;
    const cases: Array<[string, string, string, number, string?]> = [
      ["a cursor of this epoch", "ses_long", `cursor=${second.nextCursor}`, 200],
      ["text that is no cursor", "ses_long", "cursor=not-a-cursor", 400, "invalid_cursor"],
      ["a cursor of another session", "ses_readme", `cursor=${second.nextCursor}`, 409, "stale_cursor"],
      ["after a known message", "ses_long", `after=${known}`, 200],
      ["after an unknown message", "ses_long", "after=msg_gone", 409, "stale_cursor"],
    ];
    for (const [name, id, query, status, code] of cases) {
      const answer = await json("GET", `/agent/sessions/${id}/messages?view=1&limit=50&${query}`);
      assert.equal(answer.status, status, name);
      if (code) assert.deepEqual([answer.body.ok, answer.body.error], [false, code], name);
    }
    const after = await page("ses_long", `after=${known}&limit=200`);
    assert.deepEqual(
      after.messages.map((m: { id: string }) => m.id),
      last.messages.slice(1).map((m: { id: string }) => m.id),
    );
    assert.equal(after.nextCursor, undefined);

    // The control route's new epoch, and a removed message, each stale the cursors made before.
    sessions.staleCursors("ses_long");
    assert.equal((await json("GET", `/agent/sessions/ses_long/messages?cursor=${second.nextCursor}`)).status, 409);
    const fresh = await page("ses_long");
    const events = await stream("/agent/sessions/ses_long/events");
    await events.count(1);
    const removed = fresh.messages[5].id;
    sessions.removeMessage("ses_long", removed);
    assert.equal((await json("GET", `/agent/sessions/ses_long/messages?cursor=${fresh.nextCursor}`)).status, 409);
    await events.count(3);
    const [event, frame] = events.all().slice(1);
    assert.deepEqual([event.type, event.data.messageId], ["message.removed", removed]);
    assert.deepEqual(
      [frame.type, frame.data.kind, frame.data.removed, frame.data.prevRevision + 1],
      ["session.view", "change", [removed], frame.data.revision],
    );
    assert.ok(!(await page("ses_long")).messages.some((m: { id: string }) => m.id === removed));
    events.close();
  });

  test("compaction and rollback start a new view epoch, named by a reset frame, and stale the cursors", async () => {
    const { json, page, stream, sessions } = await startEngine();
    const events = await stream("/agent/sessions/ses_long/events");
    const before = await page("ses_long");
    const compacted = await json("POST", "/agent/sessions/ses_long/compact", { instructions: "keep the decisions" });
    assert.equal(compacted.body.compacted, true);
    const afterCompaction = await page("ses_long");
    assert.notEqual(afterCompaction.view.epoch, before.view.epoch);
    assert.equal(afterCompaction.compactions.length, 1, "the new compaction marker is on the last page");
    assert.equal((await json("GET", `/agent/sessions/ses_long/messages?cursor=${before.nextCursor}`)).status, 409);

    const keep = afterCompaction.messages[27].id;
    assert.equal((await json("POST", "/agent/sessions/ses_long/snapshots/restore", { messageId: keep })).status, 200);
    const rolledBack = await page("ses_long");
    assert.equal(rolledBack.messages.at(-1).id, keep);
    assert.equal(sessions.state.get("ses_long").messages.length, 198);

    await events.until(() => events.all().filter((f) => f.data?.kind === "reset").length === 2);
    const frames = events.all();
    const resets = frames.filter((f) => f.type === "session.view" && f.data.kind === "reset").map((f) => f.data.epoch);
    assert.deepEqual(resets, [afterCompaction.view.epoch, rolledBack.view.epoch]);
    assert.deepEqual(
      frames.filter((f) => f.type === "message.removed").map((f) => f.data.messageId),
      before.messages.slice(28).map((m: { id: string }) => m.id),
    );
    assert.deepEqual(
      frames.filter((f) => f.type?.startsWith("compaction.")).map((f) => [f.type, f.data.tond?.ok]),
      [
        ["compaction.start", undefined],
        ["compaction.end", true],
      ],
    );
    events.close();
  });

  test("an N-message session opens with one page and holds the same text as any other of that length", async () => {
    const { sessions, page } = await startEngine();
    sessions.createSession({ id: "ses_bench_a", messages: 10_000 });
    sessions.createSession({ id: "ses_bench_b", messages: 10_000 });
    const [a, b] = [await page("ses_bench_a"), await page("ses_bench_b")];
    assert.equal(a.messages.length, 30);
    assert.equal(a.view.items.length, 30);
    const texts = (p: typeof a) =>
      p.messages.map((m: { parts: Array<{ text?: string }> }) => m.parts.map((x) => x.text ?? "").join());
    assert.deepEqual(texts(a), texts(b));
    assert.ok(
      texts(a).some((t: string) => t.includes("```")),
      "code blocks",
    );
    assert.ok(a.tools.length > 0, "tool calls");
    assert.equal(sessions.state.get("ses_bench_a").messages.length, 10_000);
  });
});
