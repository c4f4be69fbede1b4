import { afterEach, describe, expect, it, vi } from "vitest";
import { webStorage } from "../native/storage";
import { SETTINGS_LOCAL_CACHE_KEY, createSettingsStore } from "../settings/settingsStore";
import { TEXT_TABLES, initLanguage, language, setLanguage, t, textOf } from ".";
import { catalogueKeys } from "./catalogue";

const { zh, en } = TEXT_TABLES;

const settings = { putSetting: vi.fn(async () => ({})) };

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

afterEach(() => {
  setLanguage("zh", settings);
  localStorage.clear();
  delete zh["test.onlyChinese"];
});

describe("text tables", () => {
  it("hold exactly the catalogue's keys, each with the same placeholders, in dotted lower-camel form", () => {
    const keys = catalogueKeys();
    expect(new Set(keys).size, "a key listed twice").toBe(keys.length);
    expect(Object.keys(zh).sort()).toEqual([...keys].sort());
    expect(Object.keys(en).sort()).toEqual([...keys].sort());
    for (const key of Object.keys(zh)) {
      expect(placeholders(en[key]), key).toEqual(placeholders(zh[key]));
      expect(key, key).toMatch(/^[a-z][a-zA-Z0-9]*(\.[a-zA-Z0-9_-]+){1,5}$/);
      expect(zh[key].trim(), key).not.toBe("");
    }
  });
});

describe("t", () => {
  it("fills placeholders in the current language", () => {
    expect(t("toolkit.more", { count: 3 })).toBe("更多（3）");
    setLanguage("en", settings);
    expect(t("toolkit.more", { count: 3 })).toBe("More (3)");
    expect(t("window.restore")).toBe("Restore");
  });

  it("falls back to Chinese, then to the key; a missing parameter leaves its placeholder", () => {
    zh["test.onlyChinese"] = "只有中文 {name} {name}";
    setLanguage("en", settings);
    expect(TEXT_TABLES.en["test.onlyChinese"]).toBeUndefined();
    expect(textOf("test.onlyChinese", { name: "甲" })).toBe("只有中文 甲 甲");
    expect(textOf("test.onlyChinese")).toBe("只有中文 {name} {name}");
    // @ts-expect-error a key that is not in the tables is refused by the type check
    expect(t("no.such.key", { count: 1 })).toBe("no.such.key");
    expect(textOf("no.such.key", { count: 1 })).toBe("no.such.key");
  });
});

describe("the language", () => {
  it("is written to the settings when chosen, and follows the cache, then the engine, at start", async () => {
    setLanguage("en", settings);
    expect(settings.putSetting).toHaveBeenLastCalledWith("display.language", "en");

    localStorage.setItem(SETTINGS_LOCAL_CACHE_KEY, '{"display":{"language":"en"}}');
    let answer!: (value: unknown) => void;
    const client = {
      getSettings: () => new Promise((resolve) => (answer = resolve)),
      putSettings: vi.fn(),
      putToolGroupStyle: vi.fn(),
    };
    setLanguage("zh", settings);
    const started = initLanguage(createSettingsStore({ client, storage: webStorage }));
    expect(language()).toBe("en");
    answer({ display: { language: "zh" } });
    await expect(started).resolves.toBe("zh");
    expect(language()).toBe("zh");
  });
});
