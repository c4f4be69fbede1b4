import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeClock, createFakeClock } from "../../test-support/fakeClock";
import { type ExtensionEventHub, createDaemonExtensionEventHub, createExtensionEventHub } from "./extensionEvents";

class FakeEventSource {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 2;
  static all: FakeEventSource[] = [];
  readyState = FakeEventSource.CONNECTING;
  onopen: (() => void) | null = null;
  onmessage: ((m: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor() {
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

let clock: FakeClock;
let restartDaemon: ReturnType<typeof vi.fn<() => Promise<unknown> | undefined>>;
let ending: AbortController;
let hub: ExtensionEventHub;

beforeEach(() => {
  FakeEventSource.all = [];
  clock = createFakeClock();
  restartDaemon = vi.fn(async () => null);
  ending = new AbortController();
  hub = createExtensionEventHub({ clock, open: () => new FakeEventSource(), restartDaemon, signal: ending.signal });
});
afterEach(() => {
  ending.abort();
  vi.restoreAllMocks();
});

describe("daemon extension events", () => {
  it("shares one connection, drops heartbeats and bad frames, and closes with the last subscriber", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = hub.subscribe((e) => a.push(e.type));
    latest().open();
    const offB = hub.subscribe((e) => b.push(e.type));
    await Promise.resolve();
    expect(FakeEventSource.all).toHaveLength(1);
    for (const data of [
      '{"type":"ext.heartbeat"}',
      "not json",
      '{"no":"type"}',
      '{"type":"theme.changed","theme":"light"}',
    ])
      latest().onmessage?.({ data });
    expect(a).toEqual(["__sse.open", "theme.changed"]);
    expect(b).toEqual(["__sse.open", "theme.changed"]);
    offA();
    expect(latest().readyState).toBe(FakeEventSource.OPEN);
    offB();
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
  });

  it("reconnects with back-off and asks the shell to restart the daemon after four failures in a row", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const off = hub.subscribe(() => undefined);
    const delays = [1000, 2000, 4000, 8000, 16000, 30000];
    for (const delay of delays) {
      latest().fail();
      const count = FakeEventSource.all.length;
      await clock.advance(delay - 1);
      expect(FakeEventSource.all).toHaveLength(count);
      await clock.advance(1);
      expect(FakeEventSource.all).toHaveLength(count + 1);
    }
    expect(restartDaemon).toHaveBeenCalledTimes(1);
    // A successful open starts the count again: the delays restart at 1 s, and a new series of four
    // failures may ask once more.
    latest().open();
    for (const delay of [1000, 2000, 4000, 8000]) {
      latest().fail();
      await clock.advance(delay);
      expect(latest().readyState).toBe(FakeEventSource.CONNECTING);
    }
    expect(restartDaemon).toHaveBeenCalledTimes(2);
    off();
  });

  it("closes a stream that stays silent while open and reopens at once; a hung connect waits its back-off", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const off = hub.subscribe(() => undefined);
    latest().open();
    // Heartbeats keep it alive however long it runs.
    for (let i = 0; i < 6; i++) {
      await clock.advance(15_000);
      latest().onmessage?.({ data: '{"type":"ext.heartbeat"}' });
    }
    expect(FakeEventSource.all).toHaveLength(1);
    // Silent from here: the watchdog sees more than 45 s without a frame at its tick at 60 s.
    await clock.advance(45_000);
    expect(FakeEventSource.all).toHaveLength(1);
    await clock.advance(15_000);
    expect(FakeEventSource.all).toHaveLength(2);
    expect(FakeEventSource.all[0].readyState).toBe(FakeEventSource.CLOSED);
    expect(String(warn.mock.calls.at(-1)?.[0])).toMatch(
      /^\[ext-sse\] 事件流静默判死（OPEN 但 45000ms 无任何帧.*（第 \d+ 次）。若反复出现请重启 Vask 桌面端。$/,
    );
    // The new connection never opens: closed at the first tick 45 s after it began, then the back-off.
    await clock.advance(45_000);
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
    expect(warn).toHaveBeenLastCalledWith("[ext-sse] 事件流建连超时——关闭当前连接并按原退避重连");
    await clock.advance(999);
    expect(FakeEventSource.all).toHaveLength(2);
    await clock.advance(1);
    expect(FakeEventSource.all).toHaveLength(3);
    off();
    // No watchdog once nobody listens.
    await clock.advance(120_000);
    expect(FakeEventSource.all).toHaveLength(3);
  });

  it("a late subscriber that leaves before the stream is announced to it hears nothing", async () => {
    const offA = hub.subscribe(() => undefined);
    latest().open();
    const late: string[] = [];
    const offLate = hub.subscribe((e) => late.push(e.type));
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
      const a = hub.changeCounter();
      const b = hub.changeCounter();
      const latestEvent = hub.latestEvent();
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

  it("ends with its signal: the stream closes, nothing reconnects, and later subscribers get nothing", async () => {
    const heard: string[] = [];
    hub.subscribe((e) => heard.push(e.type));
    latest().open();
    latest().fail();
    ending.abort();
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
    hub.subscribe((e) => heard.push(e.type));
    await clock.advance(120_000);
    expect(FakeEventSource.all).toHaveLength(1);
    expect(clock.pending).toBe(0);
    expect(heard).toEqual(["__sse.open"]);
  });

  it("the page's hub opens the daemon's current address", () => {
    const urls: string[] = [];
    vi.stubGlobal(
      "EventSource",
      class extends FakeEventSource {
        constructor(url: string) {
          super();
          urls.push(url);
        }
      },
    );
    window.__VASK_DESKTOP__ = { daemonUrl: "http://127.0.0.1:23480/" };
    const page = new AbortController();
    try {
      createDaemonExtensionEventHub(page.signal).subscribe(() => undefined);
      expect(urls).toEqual(["http://127.0.0.1:23480/ext/events"]);
    } finally {
      page.abort();
      delete window.__VASK_DESKTOP__;
      vi.unstubAllGlobals();
    }
  });
});
