import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { createRoot } from "solid-js";
import { extensionChangeCounter, extensionEventSignal, subscribeExtensionEvents } from "./extensionEvents";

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
    // A successful open starts the count again: the delays restart at 1 s, and a new series of four
    // failures may ask once more.
    latest().open();
    for (const delay of [1000, 2000, 4000, 8000]) {
      latest().fail();
      await vi.advanceTimersByTimeAsync(delay);
      expect(latest().readyState).toBe(FakeEventSource.CONNECTING);
    }
    expect(invoke.mock.calls.filter(([c]) => c === "restart_daemon")).toHaveLength(2);
    off();
  });

  it("closes a stream that stays silent while open and reopens at once; a hung connect waits its back-off", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const off = subscribeExtensionEvents(() => undefined);
    latest().open();
    // Heartbeats keep it alive however long it runs.
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersByTimeAsync(15_000);
      latest().onmessage?.({ data: '{"type":"ext.heartbeat"}' });
    }
    expect(FakeEventSource.all).toHaveLength(1);
    // Silent from here: the watchdog sees more than 45 s without a frame at its tick at 60 s.
    await vi.advanceTimersByTimeAsync(45_000);
    expect(FakeEventSource.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(FakeEventSource.all).toHaveLength(2);
    expect(FakeEventSource.all[0].readyState).toBe(FakeEventSource.CLOSED);
    expect(String(warn.mock.calls.at(-1)?.[0])).toMatch(/^\[ext-sse\] 事件流静默判死（OPEN 但 45000ms 无任何帧.*（第 \d+ 次）。若反复出现请重启 Vask 桌面端。$/);
    // The new connection never opens: closed at the first tick 45 s after it began, then the back-off.
    await vi.advanceTimersByTimeAsync(45_000);
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
    expect(warn).toHaveBeenLastCalledWith("[ext-sse] 事件流建连超时——关闭当前连接并按原退避重连");
    await vi.advanceTimersByTimeAsync(999);
    expect(FakeEventSource.all).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeEventSource.all).toHaveLength(3);
    off();
    // No watchdog once nobody listens.
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeEventSource.all).toHaveLength(3);
  });

  it("a late subscriber that leaves before the stream is announced to it hears nothing", async () => {
    const offA = subscribeExtensionEvents(() => undefined);
    latest().open();
    const late: string[] = [];
    const offLate = subscribeExtensionEvents((e) => late.push(e.type));
    offLate();
    await Promise.resolve();
    expect(late).toEqual([]);
    offA();
  });

  it("counts extension changes once per page and turns ext.ui.show into one focus request", async () => {
    const focus: unknown[] = [];
    const onFocus = (e: Event) => focus.push((e as CustomEvent).detail);
    window.addEventListener("vask:ext.focus", onFocus);
    const { counts, latestEvent, dispose } = createRoot((dispose) => {
      const a = extensionChangeCounter();
      const b = extensionChangeCounter();
      const latestEvent = extensionEventSignal();
      return { counts: () => [a(), b()], latestEvent, dispose };
    });
    expect(latestEvent()).toBeNull();
    latest().open();
    const types = ["ext.installed", "ext.notice", "ext.status.changed", "ext.uninstalled", "ext.code.changed"];
    for (const type of types) latest().onmessage?.({ data: JSON.stringify({ type }) });
    latest().onmessage?.({ data: '{"type":"ext.ui.show","pluginId":"calc"}' });
    latest().onmessage?.({ data: '{"type":"ext.ui.show"}' });
    expect(counts()).toEqual([3, 3]);
    expect(focus).toEqual([{ pluginId: "calc" }]);
    expect(latestEvent()).toEqual({ type: "ext.ui.show" });
    dispose();
    window.removeEventListener("vask:ext.focus", onFocus);
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
  });
});
