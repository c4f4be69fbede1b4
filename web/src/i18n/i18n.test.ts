import { afterEach, describe, expect, it, vi } from "vitest";
import { TEXT_TABLES, setLanguage, t } from ".";
import { en } from "./en";
import { zh } from "./zh";

// The language is written to the engine's settings; these tests are about the texts alone.
vi.mock("../settings/store", async (original) => ({
  ...(await original<typeof import("../settings/store")>()),
  putSetting: vi.fn(async () => ({})),
}));

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

afterEach(() => {
  setLanguage("zh");
  delete zh["test.onlyChinese"];
});

describe("text tables", () => {
  it("hold the same keys, each with the same placeholders, in dotted lower-camel form", () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort());
    for (const key of Object.keys(zh)) {
      expect(placeholders(en[key]), key).toEqual(placeholders(zh[key]));
      expect(key, key).toMatch(/^[a-z][a-zA-Z0-9]*(\.[a-zA-Z0-9_-]+){1,4}$/);
      expect(zh[key].trim(), key).not.toBe("");
    }
  });
});

describe("t", () => {
  it("fills placeholders in the current language", () => {
    expect(t("toolkit.more", { count: 3 })).toBe("更多（3）");
    setLanguage("en");
    expect(t("toolkit.more", { count: 3 })).toBe("More (3)");
    expect(t("window.restore")).toBe("Restore");
  });

  it("falls back to Chinese, then to the key; a missing parameter leaves its placeholder", () => {
    zh["test.onlyChinese"] = "只有中文 {name} {name}";
    setLanguage("en");
    expect(TEXT_TABLES.en["test.onlyChinese"]).toBeUndefined();
    expect(t("test.onlyChinese", { name: "甲" })).toBe("只有中文 甲 甲");
    expect(t("test.onlyChinese")).toBe("只有中文 {name} {name}");
    expect(t("no.such.key", { count: 1 })).toBe("no.such.key");
  });
});
