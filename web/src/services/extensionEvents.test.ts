import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { subscribeExtensionEvents } from "./extensionEvents";

class FakeEventSource {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 2;
  static all: FakeEventSource[] = [];
  readyState = FakeEventSource.CONNECTING;
  onopen: (() => void) | null = null;
  onmessage: ((m: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.all.push(this);
  }
  open() {
    this.readyState = FakeEventSource.OPEN;
    this.onopen?.();
  }
  fail() {
    this.onerror?.();
  }
  close() {
    this.readyState = FakeEventSource.CLOSED;
  }
}

const latest = () => FakeEventSource.all[FakeEventSource.all.length - 1];

beforeEach(() => {
  FakeEventSource.all = [];
  vi.stubGlobal("EventSource", FakeEventSource);
  vi.useFakeTimers();
  window.__VASK_DESKTOP__ = { daemonUrl: "http://127.0.0.1:23480" };
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeFakeShell();
  delete window.__VASK_DESKTOP__;
});

describe("daemon extension events", () => {
  it("shares one connection, drops heartbeats and bad frames, and closes with the last subscriber", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = subscribeExtensionEvents((e) => a.push(e.type));
    expect(latest().url).toBe("http://127.0.0.1:23480/ext/events");
    latest().open();
    const offB = subscribeExtensionEvents((e) => b.push(e.type));
    await Promise.resolve();
    expect(FakeEventSource.all).toHaveLength(1);
    for (const data of ['{"type":"ext.heartbeat"}', "not json", '{"no":"type"}', '{"type":"theme.changed","theme":"light"}'])
      latest().onmessage?.({ data });
    expect(a).toEqual(["__sse.open", "theme.changed"]);
    expect(b).toEqual(["__sse.open", "theme.changed"]);
    offA();
    expect(latest().readyState).toBe(FakeEventSource.OPEN);
    offB();
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
  });

  it("reconnects with back-off and asks the shell to restart the daemon after four failures in a row", async () => {
    const { invoke } = installFakeShell({ restart_daemon: () => null });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const off = subscribeExtensionEvents(() => undefined);
    const delays = [1000, 2000, 4000, 8000, 16000, 30000];
    for (const delay of delays) {
      latest().fail();
      const count = FakeEventSource.all.length;
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(FakeEventSource.all).toHaveLength(count);
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeEventSource.all).toHaveLength(count + 1);
    }
    expect(invoke.mock.calls.filter(([c]) => c === "restart_daemon")).toHaveLength(1);
    latest().open();
    latest().fail();
    await vi.advanceTimersByTimeAsync(1000);
    expect(latest().readyState).toBe(FakeEventSource.CONNECTING);
    off();
  });
});
