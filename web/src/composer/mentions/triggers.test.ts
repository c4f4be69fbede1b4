import { describe, expect, test } from "vitest";
import { type PickerChoice, findTrigger, insertChoice } from "./triggers";

const ALICE = "[@Alice](vask-friend://1001)";

describe("which characters open a picker", () => {
  // "|" marks the caret
  test.each([
    ["@|", { kind: "people", query: "" }],
    ["hi @ali|", { kind: "people", query: "ali" }],
    ["请@张|", { kind: "people", query: "张" }],
    ["@src/main.ts|", { kind: "people", query: "src/main.ts" }],
    ["see #wea|", { kind: "apps", query: "wea" }],
    ["#|", { kind: "apps", query: "" }],
    ["\\\\@a|", { kind: "people", query: "a" }],
    [`${ALICE}.|`, { kind: "devices", query: "" }],
    [`${ALICE}.lap|`, { kind: "devices", query: "lap" }],
    ["[@Bob](vask-friend://7/pc).x|", { kind: "devices", query: "x" }],
    // none: escaped, an address, code, a link, a URL, a blank or a second trigger in the query
    ["\\@a|", undefined],
    ["\\#a|", undefined],
    ["mail me@exa|", undefined],
    ["`@a|`", undefined],
    ["```\n@a|\n```", undefined],
    ["[see @a|](https://x.org)", undefined],
    ["[x](https://x.org/@a|)", undefined],
    ["https://example.com/@a|", undefined],
    ["www.example.com/#a|", undefined],
    ["@ab c|", undefined],
    ["(@b|", { kind: "people", query: "b" }],
    ["a@b@c|", undefined],
    ["@a#b|", undefined],
    [`${ALICE}|`, undefined],
    [`${ALICE} x|`, undefined],
    ["[@W](vask-friend://7/pc/ws).x|", undefined],
    ["[@Al|ice](vask-friend://1001)", undefined],
    ["plain|", undefined],
  ])("%j", (marked, expected) => {
    const caret = marked.indexOf("|");
    const raw = marked.replace("|", "");
    const trigger = findTrigger(raw, caret);
    if (expected === undefined) expect(trigger).toBeUndefined();
    else expect(trigger).toMatchObject(expected);
  });

  test("the devices trigger starts at the friend mention so choosing a device replaces it", () => {
    const raw = `hi ${ALICE}.pc`;
    expect(findTrigger(raw, raw.length)).toMatchObject({ kind: "devices", start: 3 });
  });
});

describe("what choosing writes", () => {
  test.each<[string, PickerChoice, string]>([
    ["file", { kind: "file", path: "src/app.ts" }, "x @src/app.ts |y"],
    ["friend", { kind: "friend", account: "1001", label: "A[1]" }, "x [@A\\[1\\]](vask-friend://1001) |y"],
    [
      "device",
      { kind: "device", account: "1001", label: "Alice", device: "pc-1", deviceName: "Laptop" },
      "x [@Alice.Laptop](vask-friend://1001/pc-1) |y",
    ],
    ["me", { kind: "me" }, "x @me.|y"],
    [
      "app",
      { kind: "app", appId: "weather-glance", name: "天气[速览]" },
      "x [天气\\[速览\\]](vask-app://weather-glance) |y",
    ],
  ])("%s", (_name, choice, expected) => {
    const raw = "x @que|y".replace("|", "");
    const edit = insertChoice(raw, { start: 2 }, 6, choice)!;
    expect(edit.raw.slice(0, edit.caret) + "|" + edit.raw.slice(edit.caret)).toBe(expected);
  });

  test("a choice that cannot form a valid mention writes nothing", () => {
    expect(insertChoice("@a", { start: 0 }, 2, { kind: "friend", account: "0", label: "x" })).toBeUndefined();
  });
});
