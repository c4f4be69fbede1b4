import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import type { AppRecord } from "./appRecord";
import { KEEPALIVE_ROOT_ID, LOAD_TIMEOUT_MS, createFrameRegistry } from "./frameRegistry";

const app = (id: string, status = "foreground", extra: Partial<AppRecord> = {}): AppRecord => ({
  manifest: { id, name: `${id} app`, ui: { entry: "index.html" } },
  status,
  ...extra,
});

function setup() {
  const clock = createFakeClock();
  const log = { warn: vi.fn(), error: vi.fn() };
  const attach = vi.fn(() => vi.fn());
  const registry = createFrameRegistry({
    clock,
    document,
    daemonBase: () => "http://127.0.0.1:7700",
    hostPage: () => ({ origin: "vask-ui://localhost", appOrigin: "vask-ui://localhost", appHost: "vask-ui.localhost" }),
    attach,
    log,
  });
  return { clock, log, attach, registry };
}

// happy-dom does not load frames and says so on the console for each one.
beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  document.getElementById(KEEPALIVE_ROOT_ID)?.remove();
  vi.restoreAllMocks();
});

describe("frame registry", () => {
  it("makes one sandboxed frame per key inside the keep-alive root, without the microphone", () => {
    const { registry, attach } = setup();
    const first = registry.ensureFrame(app("My_App.2"))!;
    expect(registry.ensureFrame(app("My_App.2"))).toBe(first);
    expect(attach).toHaveBeenCalledTimes(1);
    const frame = first.frame;
    expect(frame.parentElement?.id).toBe(KEEPALIVE_ROOT_ID);
    expect(frame.className).toBe("vask-ext-window-frame");
    expect(frame.title).toBe("My_App.2 app");
    expect(frame.getAttribute("allow")).not.toContain("microphone");
    expect(frame.getAttribute("sandbox")).toContain("allow-same-origin");
    expect(frame.dataset.pluginId).toBe("My_App.2");
    expect(new URL(frame.src).host).toBe("my-app-2.localhost:7700");
    expect(first.targetOrigin).toBe("http://my-app-2.localhost:7700");
    const mobile = registry.ensureFrame(app("My_App.2"), true)!;
    expect(mobile.key).toBe("My_App.2#mobile");
    expect(mobile.frame.title).toBe("My_App.2 app（移动端预览）");
    expect(mobile.frame.src).toContain("/ui-mobile/index.html");
  });

  it("reloads a frame that never loads once, then isolates it; a manual reload counts afresh", async () => {
    const { registry, clock, log } = setup();
    const { frame } = registry.ensureFrame(app("slow"))!;
    const setSrc = vi.spyOn(frame, "src", "set");
    await clock.advance(LOAD_TIMEOUT_MS - 1);
    expect(log.warn).not.toHaveBeenCalled();
    await clock.advance(1);
    expect(log.warn).toHaveBeenCalledWith('[Vask] App "slow" 加载超时（15000ms），自动重载一次');
    expect(setSrc).toHaveBeenCalledTimes(1);
    await clock.advance(LOAD_TIMEOUT_MS);
    expect(frame.dataset.vaskIsolated).toBe("true");
    expect(log.error).toHaveBeenCalledWith(
      '[Vask] App "slow" 连续加载失败，已隔离：不再自动重试（防坏 App 反复重载刷连接）。手动重新打开或热更新后可恢复。',
    );
    await clock.advance(LOAD_TIMEOUT_MS * 4);
    expect(setSrc).toHaveBeenCalledTimes(1);
    expect(clock.pending).toBe(0);

    registry.reloadFrame("slow");
    expect(frame.dataset.vaskIsolated).toBeUndefined();
    await clock.advance(LOAD_TIMEOUT_MS);
    expect(log.warn).toHaveBeenCalledTimes(2);
    expect(frame.dataset.vaskIsolated).toBeUndefined();
  });

  it("a load ends the count and clears the timer", async () => {
    const { registry, clock, log } = setup();
    const { frame } = registry.ensureFrame(app("ok"))!;
    frame.dispatchEvent(new Event("load"));
    expect(frame.dataset.vaskLoaded).toBe("true");
    expect(registry.isLoaded("ok")).toBe(true);
    await clock.advance(LOAD_TIMEOUT_MS * 3);
    expect(log.warn).not.toHaveBeenCalled();
  });

  it("docks over a slot and parks off-screen keeping the docked size", async () => {
    const { registry } = setup();
    const slot = document.createElement("div");
    slot.getBoundingClientRect = () => ({ left: 10, top: 20, width: 300, height: 200 }) as DOMRect;
    const { frame } = registry.dockFrame(app("d"), slot)!;
    expect([frame.style.left, frame.style.top, frame.style.width, frame.style.height]).toEqual([
      "10px",
      "20px",
      "300px",
      "200px",
    ]);
    expect(frame.getAttribute("aria-hidden")).toBe("false");
    registry.parkFrame("d", { preserveSize: true });
    expect([frame.style.left, frame.style.width, frame.style.height, frame.style.opacity]).toEqual([
      "-10000px",
      "300px",
      "200px",
      "0",
    ]);
    expect(frame.getAttribute("aria-hidden")).toBe("true");
    slot.getBoundingClientRect = () => ({ left: 0, top: 0, width: 50, height: 50 }) as DOMRect;
    registry.dockFrame(app("d"), slot);
    registry.parkFrame("d", { preserveSize: true });
    expect([frame.style.width, frame.style.height]).toEqual(["1280px", "800px"]);
    registry.parkFrame("d");
    expect([frame.style.width, frame.style.height]).toEqual(["1px", "1px"]);
  });

  it("sync frames background apps, keeps the mobile frame of a listed app, and tears down the rest", () => {
    const { registry, attach } = setup();
    registry.ensureFrame(app("fg"));
    registry.ensureFrame(app("fg"), true);
    registry.ensureFrame(app("gone"));
    registry.ensureFrame(app("gone"), true);
    registry.ensureFrame(app("orphan"), true);
    const teardowns = attach.mock.results.map((r) => r.value);
    registry.syncFrames([
      app("fg"),
      app("bg", "background"),
      app("stopped", "stopped"),
      { manifest: { id: "noui" }, status: "background" },
    ]);
    expect(registry.get("bg")?.frame.style.left).toBe("-10000px");
    expect(registry.get("fg")).toBeDefined();
    expect(registry.get("gone")).toBeUndefined();
    expect(registry.get("gone#mobile")).toBeUndefined();
    expect(registry.get("orphan#mobile")).toBeDefined();
    expect(registry.get("stopped")).toBeUndefined();
    expect(registry.get("noui")).toBeUndefined();
    expect(teardowns[2]).toHaveBeenCalledTimes(1);
    registry.syncFrames([]);
    expect(registry.get("fg")).toBeUndefined();
    expect(registry.get("bg")).toBeUndefined();
    expect(document.querySelectorAll(".vask-ext-window-frame")).toHaveLength(1);
  });

  it.each([
    [
      "two ids share a label",
      [app("a_b", "background", { installedAt: 2 }), app("a.b", "background", { installedAt: 1 })],
      "a_b",
      /"a_b".*"a\.b"/,
    ],
    ["the address does not parse", [app("xn--zz", "background")], "xn--zz", /xn--zz/],
  ])("when %s the app gets an isolated frame without address or bridge, logged once", (_, apps, refused, text) => {
    const { registry, log, attach } = setup();
    registry.syncFrames(apps);
    registry.syncFrames(apps);
    const entry = registry.get(refused)!;
    expect(entry.frame.getAttribute("src")).toBeNull();
    expect(entry.targetOrigin).toBeNull();
    expect(entry.frame.dataset.vaskIsolated).toBe("true");
    expect(log.error).toHaveBeenCalledTimes(1);
    expect(log.error.mock.calls[0][0]).toMatch(text);
    expect(attach).toHaveBeenCalledTimes(apps.length - 1);
  });

  it("posts only to the frame's own origin, data changes included", () => {
    const { registry } = setup();
    const { frame } = registry.ensureFrame(app("p"))!;
    const post = vi.fn();
    Object.defineProperty(frame, "contentWindow", { value: { postMessage: post } });
    registry.notifyDataChanged("p", "refresh");
    expect(post).toHaveBeenCalledWith(
      { type: "vask.data.changed", pluginId: "p", command: "refresh" },
      "http://p.localhost:7700",
    );
  });
});
