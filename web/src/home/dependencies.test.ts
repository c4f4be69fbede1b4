import { createRoot } from "solid-js";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { agentApi } from "../services/agent";
import type { EngineEvent } from "../sessions/engineEvent";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import {
  DEPS_FAST_POLL_MS,
  DEPS_SLOW_POLL_MS,
  type DependencyItem,
  MEMORY_READY_BANNER_MS,
  createDependencyStore,
  memoryReadiness,
} from "./dependencies";

const item = (id: string, state: DependencyItem["state"], percent?: number): DependencyItem => ({
  id,
  state,
  sources: [],
  ...(percent === undefined ? {} : { percent }),
});
const E = "memory-embedding";
const R = "memory-runtime";

describe("memory readiness", () => {
  it.each<[string, DependencyItem[], ReturnType<typeof memoryReadiness>]>([
    ["both ready", [item(E, "ready"), item(R, "ready")], { state: "ready" }],
    ["the embedding alone, ready", [item(E, "ready")], { state: "ready" }],
    ["no embedding item", [item(R, "ready")], { state: "pending" }],
    ["nothing at all", [], { state: "pending" }],
    ["a pending runtime", [item(E, "ready"), item(R, "pending")], { state: "pending" }],
    ["a failure wins over a download", [item(E, "downloading", 30), item(R, "failed")], { state: "failed" }],
    [
      "the embedding downloading gives its percent",
      [item(E, "downloading", 30), item(R, "ready")],
      { state: "downloading", percent: 30 },
    ],
    [
      "the runtime downloading hides the percent",
      [item(E, "downloading", 30), item(R, "downloading", 80)],
      { state: "downloading" },
    ],
    ["other items do not count", [item(E, "ready"), item("ripgrep", "failed")], { state: "ready" }],
  ])("%s", (_name, items, expected) => {
    expect(memoryReadiness(items)).toEqual(expected);
  });
});

describe("the dependency poller against the engine", () => {
  const engine = useStandin("engine");
  beforeAll(() => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });
  beforeEach(async () => {
    await setItems(undefined);
  });

  async function setItems(items: unknown[] | undefined) {
    await fetch(`${engine.url}/__standin/engine-deps`, {
      method: "POST",
      body: JSON.stringify(items ? { items } : { reset: true }),
    });
  }
  const reads = () => engine.role.service.log.filter((r) => r.path === "/agent/deps").length;

  function open() {
    const clock = createFakeClock();
    let handler: ((event: EngineEvent) => unknown) | undefined;
    const hub = {
      subscribeGlobal(next: (event: EngineEvent) => unknown) {
        handler = next;
        return () => (handler = undefined);
      },
    };
    const store = createRoot(() => createDependencyStore({ client: agentApi, clock, hub }));
    return { store, clock, emit: (event: EngineEvent) => handler?.(event) };
  }

  it("polls every 2 s while an item downloads, every minute otherwise, and at once when the engine says so", async () => {
    const { store, clock, emit } = open();
    const stop = store.watch();
    await vi.waitFor(() => expect(store.memory().state).toBe("failed"));
    expect(reads()).toBe(1);
    await clock.advance(DEPS_FAST_POLL_MS);
    await vi.waitFor(() => expect(reads()).toBe(2));

    await setItems([{ id: E, state: "ready", sources: [] }]);
    await clock.advance(DEPS_FAST_POLL_MS);
    await vi.waitFor(() => expect(store.memory().state).toBe("ready"));
    await clock.advance(DEPS_SLOW_POLL_MS - 1);
    expect(reads()).toBe(3);
    emit({ type: "config.updated", data: { key: "deps" } });
    await vi.waitFor(() => expect(reads()).toBe(4));
    emit({ type: "config.updated", data: { key: "settings" } });

    stop();
    await clock.advance(DEPS_SLOW_POLL_MS * 2);
    expect(reads()).toBe(4);
  });

  it("shows the banner while memory is not ready and for 3 s after it became ready; a retry retries every failed memory item", async () => {
    const { store, clock } = open();
    const stop = store.watch();
    await vi.waitFor(() => expect(store.memory().state).toBe("failed"));
    expect(store.memoryBannerShown()).toBe(true);
    await setItems([
      { id: E, state: "failed", sources: [] },
      { id: R, state: "failed", sources: [] },
      { id: "ripgrep", state: "failed", sources: [] },
    ]);
    await store.refresh();
    await store.retryMemory();
    const retried = engine.role.service.log.filter((r) => r.path.endsWith("/retry")).map((r) => r.path);
    expect(retried.sort()).toEqual([`/agent/deps/${E}/retry`, `/agent/deps/${R}/retry`]);
    expect(store.memory().state).toBe("ready");
    expect(store.memoryBannerShown()).toBe(true);
    await clock.advance(MEMORY_READY_BANNER_MS);
    expect(store.memoryBannerShown()).toBe(false);
    stop();
  });
});
