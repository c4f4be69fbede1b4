import { afterEach, describe, expect, it, vi } from "vitest";
import { type AgentEventsConnection, type AgentEventsOptions, connectAgentEvents } from "../events/agentEvents";
import type { EventSink } from "../events/ledgerTypes";
import { TEXT_TABLES } from "../i18n";
import { nodeEventSource } from "../test-support/nodeEventSource";
import { useStandin } from "../test-support/standin";
import { type AgentEventHubDeps, createAgentEventHub } from "./eventHub";

const engine = useStandin("engine");

function listeners() {
  const set = new Set<() => void>();
  return { on: (l: () => void) => (set.add(l), () => void set.delete(l)), fire: () => [...set].forEach((l) => l()) };
}

const realStream = (options: AgentEventsOptions) =>
  connectAgentEvents(options, { baseUrl: engine.url, createEventSource: nodeEventSource });

function hubDeps(openStream: (options: AgentEventsOptions) => AgentEventsConnection = realStream) {
  const identity = listeners();
  const address = listeners();
  const deps = {
    openStream: vi.fn(openStream),
    onIdentityChange: identity.on,
    onEngineAddressChange: address.on,
    showToast: vi.fn<AgentEventHubDeps["showToast"]>(),
    reloadSettings: vi.fn(),
    reloadProviders: vi.fn(),
  };
  return { deps, identity, address };
}

/** The sinks the hub hands the ledger for one event's data, without a stream. */
function sinksOf(deps: ReturnType<typeof hubDeps>["deps"], data: Record<string, unknown>): EventSink[] {
  const options = deps.openStream.mock.calls.at(-1)![0];
  const sinks = options.eventSinks as (data: Record<string, unknown>) => EventSink[];
  return sinks(data);
}

const idle = (): AgentEventsConnection => ({
  close: () => undefined,
  state: "connecting",
  consumer: undefined as never,
  diagnostics: () => undefined as never,
});

async function push(actions: unknown[]) {
  const response = await fetch(`${engine.url}/__standin/engine-events`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ stream: "global", actions }),
  });
  expect(response.status).toBe(200);
}

const event = (type: string, fields: Record<string, unknown> = {}) => ({ do: "event", type, fields });

afterEach(() => vi.restoreAllMocks());

describe("the event hub's sinks", () => {
  it("run the global side effect, then global, session-exact and session-wildcard subscribers, each with its scoped id", () => {
    const { deps } = hubDeps(idle);
    const hub = createAgentEventHub(deps);
    hub.connect();
    const calls: string[] = [];
    hub.subscribeGlobal(() => calls.push("global"));
    hub.subscribeSessionWildcard("s1", () => calls.push("wildcard"));
    hub.subscribeSession("/w", "s1", {
      sinks: () => [
        { id: "state", idempotent: true, apply: () => calls.push("exact:state") },
        { id: "todo-toast", idempotent: false, apply: () => calls.push("exact:todo") },
      ],
    });
    hub.subscribeSession("/other", "s1", () => calls.push("other workspace"));
    hub.subscribeGlobal(() => calls.push("global 2"));

    const sinks = sinksOf(deps, { type: "x", sessionId: "s1", workspace: "/w", data: {} });
    expect(sinks.map((s) => [s.id, s.idempotent])).toEqual([
      ["global-side-effect", false],
      ["global:handler-1:apply", false],
      ["global:handler-4:apply", false],
      ["session-exact:registry-1:state", true],
      ["session-exact:registry-1:todo-toast", false],
      ["session-wildcard:handler-2:apply", false],
    ]);
    for (const sink of sinks) sink.apply({ event: "message", data: {} }, undefined as never);
    expect(calls).toEqual(["global", "global 2", "exact:state", "exact:todo", "wildcard"]);
    // Without a workspace only the wildcard subscribers hear a session's event; without a session only the global ones.
    expect(sinksOf(deps, { type: "x", sessionId: "s1" }).map((s) => s.id)).toEqual([
      "global-side-effect",
      "global:handler-1:apply",
      "global:handler-4:apply",
      "session-wildcard:handler-2:apply",
    ]);
    expect(sinksOf(deps, { type: "x" })).toHaveLength(3);
  });

  it("log a failing subscriber, mark its event dirty and fail, synchronously or not", async () => {
    const { deps } = hubDeps(idle);
    const hub = createAgentEventHub(deps);
    hub.connect();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const dirty: unknown[] = [];
    hub.onDirty((e) => dirty.push(e.type));
    hub.subscribeSession("/w", "s1", () => {
      throw new Error("boom");
    });
    hub.subscribeSessionWildcard("s1", {
      sinks: () => [{ id: "later", idempotent: true, apply: () => Promise.reject(new Error("late")) }],
    });

    const [, exact, wildcard] = sinksOf(deps, {
      type: "message.end",
      sessionId: "s1",
      workspace: "/w",
      seq: 7,
      data: {},
    });
    expect(() => exact.apply({ event: "message", data: {} }, undefined as never)).toThrow("boom");
    await expect(wildcard.apply({ event: "message", data: {} }, undefined as never)).rejects.toThrow("late");
    expect(error.mock.calls.map((c) => c.slice(0, 4))).toEqual([
      [
        "[agent-event-hub]",
        "session-exact:handler-1:apply",
        "subscriber failed",
        "session-exact event=message.end session=s1 seq=7",
      ],
      [
        "[agent-event-hub]",
        "session-wildcard:registry-1:later",
        "subscriber failed",
        "session-wildcard event=message.end session=s1 seq=7",
      ],
    ]);
    expect(dirty).toEqual(["message.end", "message.end"]);

    const [sideEffect] = sinksOf(deps, { type: "x" });
    hub.subscribeGlobal(() => Promise.reject(new Error("no")));
    await expect(
      sinksOf(deps, { type: "x" })[1].apply({ event: "message", data: {} }, undefined as never),
    ).rejects.toThrow("no");
    expect(error.mock.calls.at(-1)?.slice(1, 4)).toEqual([
      "global:handler-2:apply",
      "subscriber failed",
      "global event=x session=- seq=-",
    ]);
    expect(sideEffect.id).toBe("global-side-effect");
  });

  it.each([
    [{ type: "notice", data: { text: "磁盘快满了", level: "warning" } }, { toast: ["磁盘快满了", "warning"] }],
    [{ type: "notice", data: { text: "完成", level: "bogus" } }, { toast: ["完成", "info"] }],
    [
      { type: "notice", data: { text: "provider.respawn" } },
      { toast: [TEXT_TABLES.zh["settings.providers.respawnToast"], "info"] },
    ],
    [{ type: "notice", data: { text: "quiet", toast: false } }, { log: "[agent-notice] quiet" }],
    [{ type: "notice", data: { level: "error" } }, {}],
    [{ type: "config.updated", data: { key: "settings" } }, { settings: 1 }],
    [{ type: "config.updated", data: { key: "providers" } }, { providers: 1 }],
    [{ type: "config.updated", data: { key: "mcp" } }, {}],
    [{ type: "provider.oauth", data: { state: "completed" } }, { providers: 1 }],
    [{ type: "provider.oauth", data: { state: "pending" } }, {}],
  ])(
    "the global side effect of %j",
    (data, expected: { toast?: unknown[]; log?: string; settings?: number; providers?: number }) => {
      const { deps } = hubDeps(idle);
      createAgentEventHub(deps).connect();
      const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
      sinksOf(deps, data)[0].apply({ event: "message", data }, undefined as never);
      expect(deps.showToast.mock.calls).toEqual(expected.toast ? [expected.toast] : []);
      expect(info.mock.calls).toEqual(expected.log ? [[expected.log]] : []);
      expect(deps.reloadSettings).toHaveBeenCalledTimes(expected.settings ?? 0);
      expect(deps.reloadProviders).toHaveBeenCalledTimes(expected.providers ?? 0);
    },
  );
});

describe("the event hub's stream", () => {
  it("is opened by the first holder, shared, recreated on a new identity or engine address, and closed by the last", async () => {
    const { deps, identity, address } = hubDeps();
    const hub = createAgentEventHub(deps);
    const states: string[] = [];
    hub.onStateChange((s) => states.push(s));
    const first = hub.connect();
    const second = hub.connect();
    await vi.waitFor(() => expect(hub.state()).toBe("open"));
    expect(deps.openStream).toHaveBeenCalledTimes(1);

    const globalConnections = () => engine.role.events.connections.filter((c) => c.stream === "global");
    identity.fire();
    await vi.waitFor(() => expect(globalConnections()).toHaveLength(2));
    address.fire();
    await vi.waitFor(() => expect(globalConnections()).toHaveLength(3));
    expect(deps.openStream).toHaveBeenCalledTimes(3);
    await vi.waitFor(() => expect(hub.state()).toBe("open"));

    first();
    first();
    expect(hub.state()).toBe("open");
    second();
    expect(hub.state()).toBe("closed");
    const connection = deps.openStream.mock.results.at(-1)!.value as AgentEventsConnection;
    expect(connection.state).toBe("closed");
    // Changes while nobody holds the hub open nothing.
    identity.fire();
    expect(deps.openStream).toHaveBeenCalledTimes(3);
    expect(states.at(-1)).toBe("closed");
  });

  it("hands events to subscribers in order; a failing one makes the ledger resync, which fails while a recovery does", async () => {
    const resyncs: string[] = [];
    const failures: string[] = [];
    const { deps } = hubDeps((options) =>
      connectAgentEvents(
        {
          ...options,
          onResync: async (request) => {
            resyncs.push(request.reason);
            try {
              await options.onResync?.(request);
            } catch (error) {
              failures.push((error as Error).message);
              throw error;
            }
          },
        },
        { baseUrl: engine.url, createEventSource: nodeEventSource },
      ),
    );
    const hub = createAgentEventHub(deps);
    let healthy = true;
    const recovery = vi.fn(() => healthy);
    hub.registerRecovery(recovery);
    const seen: string[] = [];
    hub.subscribeGlobal((e) => void seen.push(`${e.type}:${e.data.n}`));
    const release = hub.connect();
    // The baseline of a fresh connection is answered by the recoveries.
    await vi.waitFor(() => expect(resyncs).toEqual(["baseline"]));
    await vi.waitFor(() => expect(hub.state()).toBe("open"));
    expect(recovery).toHaveBeenCalledTimes(1);

    await push([event("a", { data: { n: 1 } }), event("b", { data: { n: 2 } })]);
    await vi.waitFor(() => expect(seen).toEqual(["a:1", "b:2"]));

    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const off = hub.subscribeSessionWildcard("s9", () => {
      throw new Error("nope");
    });
    healthy = false;
    await push([event("c", { sessionId: "s9", data: { n: 3 } })]);
    await vi.waitFor(() => expect(failures).toEqual(["event_recovery_incomplete"]));
    expect(resyncs).toEqual(["baseline", "sink_failed"]);
    const connection = deps.openStream.mock.results[0].value as AgentEventsConnection;
    expect(connection.diagnostics().degraded).toBe(true);
    off();
    release();
  });
});
