import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { webStorage } from "../native/storage";
import { agentApi } from "../services/agent";
import { useStandin } from "../test-support/standin";
import { SETTINGS_LOCAL_CACHE_KEY, type SettingsStore, applySettingPairs, createSettingsStore } from "./settingsStore";

// The real stand-in engine: the store's reads and writes go over HTTP as in the app.
const engine = useStandin("engine");

/** A store as a freshly loaded page makes it, on the real engine client and web storage. */
const newStore = () => createSettingsStore({ client: agentApi, storage: webStorage });
let store: SettingsStore;

beforeEach(() => {
  localStorage.clear();
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  engine.role.settings.set({ display: { language: "en", theme: "paper" }, persona: ["not", "an", "object"] });
  store = newStore();
});
afterEach(() => {
  delete window.__VASK_DESKTOP__;
  vi.restoreAllMocks();
});

describe("reading settings", () => {
  it("walks dotted paths and stops at missing values, texts and arrays", () => {
    const object = { display: { theme: "dark", fontSize: "l" }, list: [{ a: 1 }], nil: null };
    expect(store.getSetting("display", object)).toEqual({ theme: "dark", fontSize: "l" });
    expect(store.getSetting("display.theme", object)).toBe("dark");
    expect(store.getSetting("display.theme.length", object)).toBeUndefined();
    expect(store.getSetting("list.0.a", object)).toBeUndefined();
    expect(store.getSetting("missing.deeper", object)).toBeUndefined();
    expect(store.getSetting("nil", object)).toBeNull();
  });

  it("starts from the cache, which must be a JSON object", () => {
    for (const [cached, expected] of [
      ['{"display":{"language":"en"}}', { display: { language: "en" } }],
      ["[1,2]", {}],
      ["not json", {}],
    ] as const) {
      localStorage.setItem(SETTINGS_LOCAL_CACHE_KEY, cached);
      store = newStore();
      expect(store.settings()).toEqual(expected);
    }
  });

  it("with no cache and the engine down: Chinese, theme system, and loading resolves with the cache", async () => {
    engine.setFaults([{ path: "/agent/settings", reset: true }]);
    expect(await store.loadSettings()).toEqual({});
    expect(store.displayLanguage()).toBe("zh");
    expect(store.displayTheme()).toBe("system");
  });

  it("loads once per page, sharing one request, unless forced", async () => {
    const [a, b] = await Promise.all([store.loadSettings(), store.loadSettings()]);
    expect(a).toBe(b);
    expect(store.displayLanguage()).toBe("en");
    expect(store.displayTheme()).toBe("paper");
    expect(JSON.parse(localStorage.getItem(SETTINGS_LOCAL_CACHE_KEY)!)).toEqual(a);
    engine.role.settings.set({ display: { language: "zh" } });
    await store.loadSettings();
    expect(store.displayLanguage()).toBe("en");
    await store.loadSettings(true);
    expect(store.displayLanguage()).toBe("zh");
    const gets = engine.role.service.log.filter((r) => r.method === "GET" && r.path === "/agent/settings");
    expect(gets).toHaveLength(2);
  });
});

describe("writing settings", () => {
  it("replaces steps that are not objects, and keeps the rest of the engine's object", async () => {
    expect(applySettingPairs({ a: 1 }, [["a.b.c", 2]])).toEqual({ a: { b: { c: 2 } } });
    const result = await store.putSetting("persona.role", "dev_pro");
    expect(result).toEqual({ display: { language: "en", theme: "paper" }, persona: { role: "dev_pro" } });
    expect(engine.role.settings.get()).toEqual(result);
  });

  it("queues overlapping writes so neither loses the other's paths", async () => {
    engine.setFaults([{ method: "GET", path: "/agent/settings", delayMs: 60, times: 1 }]);
    await Promise.all([
      store.putSetting("display.fontSize", "l"),
      store.putSettingsBatch([
        ["notifications.sound", false],
        ["agent.autoRetry", false],
      ]),
    ]);
    expect(engine.role.settings.get()).toMatchObject({
      display: { fontSize: "l" },
      notifications: { sound: false },
      agent: { autoRetry: false },
    });
  });

  it("a refused write holds locally with a warning until the next load; a strict one fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    engine.setFaults([{ method: "PUT", path: "/agent/settings", status: 500, body: { message: "disk full" } }]);
    const local = await store.putSetting("display.language", "zh");
    expect(local.display).toEqual({ language: "zh", theme: "paper" });
    expect(JSON.parse(localStorage.getItem(SETTINGS_LOCAL_CACHE_KEY)!).display.language).toBe("zh");
    expect(warn).toHaveBeenCalledWith(
      "[agent] settings PUT 失败，仅本地生效:",
      expect.objectContaining({ status: 500 }),
    );
    await expect(store.putSetting("display.language", "zh", { strict: true })).rejects.toMatchObject({
      status: 500,
      message: "disk full",
    });

    engine.setFaults([]);
    await store.loadSettings(true);
    expect(store.displayLanguage()).toBe("en");
  });

  it("a strict write fails when the engine cannot be read; a lax one continues from the cache", async () => {
    engine.setFaults([{ method: "GET", path: "/agent/settings", status: 503 }]);
    await expect(store.putSetting("x", 1, { strict: true })).rejects.toMatchObject({ status: 503 });
    localStorage.setItem(SETTINGS_LOCAL_CACHE_KEY, '{"cached":true}');
    store = newStore();
    await store.putSetting("x", 1);
    expect(engine.role.settings.get()).toEqual({ cached: true, x: 1 });
  });

  it("the display style goes to its own route and the answer becomes current", async () => {
    await store.setToolGroupStyle("cards");
    expect(store.getSetting("display.toolGroupStyle")).toBe("cards");
    await expect(store.setToolGroupStyle("")).rejects.toMatchObject({ status: 400 });
  });
});
