import { describe, expect, it } from "vitest";
import { appendHistory, createHistoryBrowser, historyKey, readHistory } from "./inputHistory";

function memory() {
  const values = new Map<string, string>();
  return { readText: (key: string) => values.get(key), writeText: (key: string, v: string) => void values.set(key, v) };
}

describe("input history", () => {
  it("keeps the last 100 trimmed prompts without repeating the last one", () => {
    const storage = memory();
    const key = historyKey("/w/a");
    for (let i = 0; i < 105; i++) appendHistory(storage, key, ` p${i} `);
    appendHistory(storage, key, "p104");
    appendHistory(storage, key, "   ");
    const list = readHistory(storage, key);
    expect(list).toHaveLength(100);
    expect([list[0], list[99]]).toEqual(["p5", "p104"]);
    expect(historyKey(null)).toBe("vask:agent-input-history:default");
  });

  it("browses only from an empty input, stops at the oldest and gives the typed text back past the newest", () => {
    const browser = createHistoryBrowser(() => ["one", "two"]);
    expect(browser.up("draft")).toBeUndefined();
    expect(browser.down()).toBeUndefined();
    expect([browser.up(""), browser.up("two"), browser.up("one")]).toEqual(["two", "one", "one"]);
    expect([browser.down(), browser.down(), browser.browsing]).toEqual(["two", "", false]);
  });
});
