import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createEngine } from "../../../tools/standin/src/roles/engine";
import {
  SETTINGS_LOCAL_CACHE_KEY,
  applySettingPairs,
  displayLanguage,
  displayTheme,
  getSetting,
  loadSettings,
  putSetting,
  putSettingsBatch,
  resetSettingsStoreForTests,
  setToolGroupStyle,
  settings,
} from "./store";

// The real stand-in engine on a free port: the store's reads and writes go over HTTP as in the app.
const engine = createEngine({ VASK_ENGINE_CORS_ORIGINS: "*" });
let engineUrl = "";

beforeAll(async () => {
  engineUrl = `http://127.0.0.1:${await engine.service.listen(0)}`;
});
afterAll(() => engine.service.close());

const control = (method: string, route: string, body?: unknown) =>
  fetch(`${engineUrl}/__standin/${route}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });

beforeEach(async () => {
  localStorage.clear();
  window.__VASK_DESKTOP__ = { engineUrl };
  engine.settings.set({ display: { language: "en", theme: "paper" }, persona: ["not", "an", "object"] });
  await control("DELETE", "faults");
  await control("DELETE", "requests");
  resetSettingsStoreForTests();
});
afterEach(() => {
  delete window.__VASK_DESKTOP__;
  vi.restoreAllMocks();
});

describe("reading settings", () => {
  it("walks dotted paths and stops at missing values, texts and arrays", () => {
    const object = { display: { theme: "dark", fontSize: "l" }, list: [{ a: 1 }], nil: null };
    expect(getSetting("display", object)).toEqual({ theme: "dark", fontSize: "l" });
    expect(getSetting("display.theme", object)).toBe("dark");
    expect(getSetting("display.theme.length", object)).toBeUndefined();
    expect(getSetting("list.0.a", object)).toBeUndefined();
    expect(getSetting("missing.deeper", object)).toBeUndefined();
    expect(getSetting("nil", object)).toBeNull();
  });

  it("starts from the cache, which must be a JSON object", () => {
    for (const [cached, expected] of [
      ['{"display":{"language":"en"}}', { display: { language: "en" } }],
      ["[1,2]", {}],
      ["not json", {}],
    ] as const) {
      localStorage.setItem(SETTINGS_LOCAL_CACHE_KEY, cached);
      resetSettingsStoreForTests();
      expect(settings()).toEqual(expected);
    }
  });

  it("with no cache and the engine down: Chinese, theme system, and loading resolves with the cache", async () => {
    await control("PUT", "faults", { path: "/agent/settings", reset: true });
    expect(await loadSettings()).toEqual({});
    expect(displayLanguage()).toBe("zh");
    expect(displayTheme()).toBe("system");
  });

  it("loads once per page, sharing one request, unless forced", async () => {
    const [a, b] = await Promise.all([loadSettings(), loadSettings()]);
    expect(a).toBe(b);
    expect(displayLanguage()).toBe("en");
    expect(displayTheme()).toBe("paper");
    expect(JSON.parse(localStorage.getItem(SETTINGS_LOCAL_CACHE_KEY)!)).toEqual(a);
    engine.settings.set({ display: { language: "zh" } });
    await loadSettings();
    expect(displayLanguage()).toBe("en");
    await loadSettings(true);
    expect(displayLanguage()).toBe("zh");
    const gets = engine.service.log.filter((r) => r.method === "GET" && r.path === "/agent/settings");
    expect(gets).toHaveLength(2);
  });
});

describe("writing settings", () => {
  it("replaces steps that are not objects, and keeps the rest of the engine's object", async () => {
    expect(applySettingPairs({ a: 1 }, [["a.b.c", 2]])).toEqual({ a: { b: { c: 2 } } });
    const result = await putSetting("persona.role", "dev_pro");
    expect(result).toEqual({ display: { language: "en", theme: "paper" }, persona: { role: "dev_pro" } });
    expect(engine.settings.get()).toEqual(result);
  });

  it("queues overlapping writes so neither loses the other's paths", async () => {
    await control("PUT", "faults", { method: "GET", path: "/agent/settings", delayMs: 60, times: 1 });
    await Promise.all([putSetting("display.fontSize", "l"), putSettingsBatch([["notifications.sound", false], ["agent.autoRetry", false]])]);
    expect(engine.settings.get()).toMatchObject({
      display: { fontSize: "l" },
      notifications: { sound: false },
      agent: { autoRetry: false },
    });
  });

  it("a refused write holds locally with a warning until the next load; a strict one fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await control("PUT", "faults", { method: "PUT", path: "/agent/settings", status: 500, body: { message: "disk full" } });
    const local = await putSetting("display.language", "zh");
    expect(local.display).toEqual({ language: "zh", theme: "paper" });
    expect(JSON.parse(localStorage.getItem(SETTINGS_LOCAL_CACHE_KEY)!).display.language).toBe("zh");
    expect(warn).toHaveBeenCalledWith("[agent] settings PUT 失败，仅本地生效:", expect.objectContaining({ status: 500 }));
    await expect(putSetting("display.language", "zh", { strict: true })).rejects.toMatchObject({ status: 500, message: "disk full" });

    await control("DELETE", "faults");
    await loadSettings(true);
    expect(displayLanguage()).toBe("en");
  });

  it("a strict write fails when the engine cannot be read; a lax one continues from the cache", async () => {
    await control("PUT", "faults", { method: "GET", path: "/agent/settings", status: 503 });
    await expect(putSetting("x", 1, { strict: true })).rejects.toMatchObject({ status: 503 });
    localStorage.setItem(SETTINGS_LOCAL_CACHE_KEY, '{"cached":true}');
    resetSettingsStoreForTests();
    await putSetting("x", 1);
    expect(engine.settings.get()).toEqual({ cached: true, x: 1 });
  });

  it("the display style goes to its own route and the answer becomes current", async () => {
    await setToolGroupStyle("cards");
    expect(getSetting("display.toolGroupStyle")).toBe("cards");
    await expect(setToolGroupStyle("")).rejects.toMatchObject({ status: 400 });
  });
});
