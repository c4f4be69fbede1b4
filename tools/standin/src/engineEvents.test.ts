import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { registerEngineEvents } from "./roles/engineEvents.js";
import { Service } from "./service.js";
import { listen as listenAt } from "./sseReader.js";

// The engine's event streams as a browser's EventSource would meet them: raw frames off the wire.

let service: Service;
let events: ReturnType<typeof registerEngineEvents>;
let base: string;

before(async () => {
  service = new Service({ name: "engine" });
  events = registerEngineEvents(service, { VASK_STANDIN_ENGINE_HEARTBEAT_MS: "60000" });
  base = `http://127.0.0.1:${await service.listen(0)}`;
});
after(async () => {
  events.close();
  await service.close();
});

const listen = (path: string) => listenAt(base + path);

async function control(path: string, body: unknown) {
  const res = await fetch(`${base}/__standin/${path}`, { method: "POST", body: JSON.stringify(body) });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

describe("engine event streams", () => {
  test("a connection starts at a baseline; events count up, gaps skip, a restart starts a new boot", async () => {
    const stream = await listen("/agent/events");
    assert.equal(stream.status, 200);
    await stream.count(1);
    const boot = events.boot;
    assert.deepEqual(stream.frames[0].event, "ping");
    assert.deepEqual(stream.json(0), { baseline: true, boot, seq: 0 });

    const actions = [
      { do: "event", type: "turn.started", fields: { sessionId: "s1" } },
      { do: "event" },
      { do: "gap", count: 2 },
      { do: "event" },
      { do: "heartbeat" },
    ];
    assert.equal((await control("engine-events", { actions })).status, 200);
    await stream.count(5);
    assert.deepEqual(
      stream.frames.slice(1, 4).map((f) => [f.id, JSON.parse(f.data).seq]),
      [
        ["1", 1],
        ["2", 2],
        ["5", 5],
      ],
    );
    assert.deepEqual(stream.json(1), { sessionId: "s1", type: "turn.started", seq: 1, boot });
    assert.deepEqual([stream.frames[4].event, stream.json(4)], ["ping", { type: "server.heartbeat", boot, seq: 5 }]);

    await control("engine-events", { do: "restart", boot: "second-run" });
    await stream.ended();
    const again = await listen("/agent/events");
    await again.count(1);
    assert.deepEqual(again.json(0), { baseline: true, boot: "second-run", seq: 0 });
    again.close();
  });

  test("session streams keep their own positions and can be sent broken frames", async () => {
    const session = await listen("/agent/sessions/s%201/events");
    const global = await listen("/agent/events");
    await session.count(1);
    await global.count(1);
    const script = [
      { do: "event", seq: 40 },
      { do: "malformed" },
      { do: "reset" },
      { do: "event", noSeq: true, type: "queue.snapshot" },
      { do: "raw", text: "event: ping\ndata: not json\n\n" },
    ];
    await control("engine-events", { stream: "s 1", actions: script });
    await session.count(6);
    assert.equal(session.json(1).seq, 40);
    assert.equal(session.frames[2].data, "{not json");
    assert.equal(session.json(3).type, "stream.reset");
    assert.deepEqual(
      [session.frames[4].id, session.json(4).seq, session.json(4).type],
      [undefined, undefined, "queue.snapshot"],
    );
    assert.deepEqual(session.frames[5], { event: "ping", data: "not json" });
    assert.equal(global.frames.length, 1);
    const bad = await control("engine-events", { stream: "s 1", actions: [{ do: "teleport" }] });
    assert.equal(bad.status, 400);
    session.close();
    global.close();
  });

  test("heartbeats follow the configured period and stop while silenced", async () => {
    const stream = await listen("/agent/events");
    await stream.count(1);
    await control("engine-events/config", { heartbeatMs: 20 });
    await stream.count(3);
    assert.equal(stream.json(2).type, "server.heartbeat");
    await control("engine-events/config", { silent: true });
    // A frame sent after the silence began comes after every heartbeat sent before it.
    const mark = async (name: string) => {
      await control("engine-events", { actions: [{ do: "event", type: name, noSeq: true }] });
      await stream.until(() => stream.frames.some((f) => f.data.includes(`"${name}"`)));
    };
    await mark("silence-began");
    const quiet = stream.frames.length;
    // Five heartbeat periods, in which a heartbeat that kept going would show.
    await new Promise((r) => setTimeout(r, 100));
    await mark("silence-checked");
    assert.equal(stream.frames.length, quiet + 1);
    await control("engine-events/config", { silent: false, heartbeatMs: 60000 });
    stream.close();
  });

  test("any non-empty ticket is taken; an empty one never; none only while tickets are optional", async () => {
    const cases: [string, "optional" | "required", number][] = [
      ["", "optional", 200],
      ["?ticket=abc", "optional", 200],
      ["?ticket=", "optional", 401],
      ["", "required", 401],
      ["?ticket=t%20x", "required", 200],
    ];
    for (const [query, mode, status] of cases) {
      await control("engine-events/config", { ticket: mode });
      const stream = await listen("/agent/events" + query);
      assert.equal(stream.status, status, `${mode} ${query}`);
      stream.close();
    }
    await control("engine-events/config", { ticket: "optional" });
    const state = (await (await fetch(`${base}/__standin/engine-events`)).json()) as {
      connections: { ticket: string | null }[];
    };
    assert.deepEqual(
      state.connections.slice(-3).map((c) => c.ticket),
      [null, "abc", "t x"],
    );
  });
});
