import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  developerName,
  formatCount,
  formatEarningsTime,
  iconLetter,
  parseServiceDate,
  ratingStars,
  relativeTime,
  relevanceBars,
  reviewUserLabel,
  stageBadgeKey,
} from "./appsFormat";
import { changelogLines } from "./changelog";
import { highlightParts } from "./highlight";
import { permissionKeys } from "./permissions";

describe("counts", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1k"],
    [1500, "1.5k"],
    [9949, "9.9k"],
    // one decimal rounds, so the last few below ten thousand read as 10k
    [9999, "10k"],
    [10000, "1万"],
    [25000, "2.5万"],
    [123456, "12.3万"],
    [-5, "0"],
    [Number.NaN, "0"],
    [undefined, "0"],
  ])("%s reads %s", (value, text) => {
    expect(formatCount(value)).toBe(text);
  });
});

describe("service dates", () => {
  const tz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "Asia/Shanghai";
  });
  afterAll(() => {
    process.env.TZ = tz;
  });

  it.each([
    ["2026-03-04 05:06:07", "2026-03-04T05:06:07.000Z"],
    ["2026-03-04 05:06", "2026-03-04T05:06:00.000Z"],
    ["2026-03-04T05:06:07", "2026-03-04T05:06:07.000Z"],
    ["2026-03-04T05:06:07+02:00", "2026-03-04T03:06:07.000Z"],
    ["yesterday", undefined],
    ["", undefined],
    [42, undefined],
  ])("reads %j as UTC unless it says otherwise", (text, iso) => {
    expect(parseServiceDate(text)?.toISOString()).toBe(iso);
  });

  it.each([
    ["2026-12-31 20:05:09", "2027-01-01 04:05"],
    ["2026-01-02 03:04", "2026-01-02 11:04"],
    ["not a date", "not a date"],
    ["", "—"],
    [undefined, "—"],
  ])("shows the tip time %j in local time as %j", (text, shown) => {
    expect(formatEarningsTime(text)).toBe(shown);
  });
});

describe("people and standing", () => {
  it.each([
    ["u-1234567890abc", "用户 u-1234…"],
    ["1234567890", "用户 1234567890"],
    [42, "用户 42"],
    ["", "匿名用户"],
    [null, "匿名用户"],
  ])("labels the reviewer %j as %s", (id, label) => {
    expect(reviewUserLabel(id)).toBe(label);
  });

  it.each([
    [undefined, 0],
    [-1, 0],
    [0, 0],
    [0.1, 1],
    [0.39, 1],
    [0.4, 2],
    [0.69, 2],
    [0.7, 3],
    [1, 3],
  ])("lights %s relevance bars as %s", (score, bars) => {
    expect(relevanceBars(score)).toBe(bars);
  });

  it.each([
    [4.5, "★★★★★"],
    [4.4, "★★★★☆"],
    [7, "★★★★★"],
    [-2, "☆☆☆☆☆"],
    [undefined, "☆☆☆☆☆"],
  ])("draws the rating %s as %s", (rating, stars) => {
    expect(ratingStars(rating)).toBe(stars);
  });

  it.each([
    [{ developer_name: "Dev", developerName: "Other", author: { name: "A" } }, "Dev"],
    [{ developerName: "Other", author: { name: "A" } }, "Other"],
    [{ author: { name: "A" } }, "A"],
    [{ author: "Plain" }, "Plain"],
    [{ developer_name: "", author: {} }, "未知开发者"],
  ])("names the developer of %j", (fields, name) => {
    expect(developerName({ id: "x", name: "x", ...fields })).toBe(name);
  });

  it.each([
    ["release", "apps.status.stable"],
    ["beta", "apps.status.beta"],
    ["dev", "apps.status.beta"],
    ["pending", "apps.status.review"],
    [undefined, "apps.status.review"],
  ])("badges the stage %s", (stage, key) => {
    expect(stageBadgeKey(stage)).toBe(key);
  });

  it("shows the first letter of the name in upper case, else a question mark", () => {
    expect([
      iconLetter("notes"),
      iconLetter(" 笔记"),
      iconLetter("😀x"),
      iconLetter(""),
      iconLetter(undefined),
    ]).toEqual(["N", "笔", "😀", "?", "?"]);
  });
});

describe("changelog", () => {
  it("reads headings, items and paragraphs from trimmed non-empty lines, keeping markup as text", () => {
    const text = "## 1.2.0\n\n  - Faster sync  \n* <b>bold</b>\n####### not a heading\n#nospace\n-dash\nPlain line\r\n";
    expect(changelogLines(text)).toEqual([
      { kind: "heading", text: "1.2.0" },
      { kind: "item", text: "Faster sync" },
      { kind: "item", text: "<b>bold</b>" },
      { kind: "paragraph", text: "####### not a heading" },
      { kind: "paragraph", text: "#nospace" },
      { kind: "paragraph", text: "-dash" },
      { kind: "paragraph", text: "Plain line" },
    ]);
    expect(changelogLines(undefined)).toEqual([]);
  });
});

describe("permissions", () => {
  it.each([
    [{ network: true, read: ["~/Documents"], write: [] }, undefined, ["apps.perm.network", "apps.perm.read"]],
    [{ write: true, friends: ["invite"] }, undefined, ["apps.perm.write", "apps.perm.friends.invite"]],
    [{ network: false, friends: ["chat"] }, undefined, ["apps.perm.none"]],
    [undefined, { network: ["api.example"] }, ["apps.perm.network"]],
    [{}, { network: true }, ["apps.perm.none"]],
    [["network"], undefined, ["apps.perm.none"]],
    [undefined, undefined, ["apps.perm.none"]],
  ])("names %j (manifest %j)", (entry, manifest, keys) => {
    expect(permissionKeys(entry, manifest)).toEqual(keys);
  });
});

describe("search highlight", () => {
  const marked = (text: string, query: string) =>
    highlightParts(text, query)
      .map((p) => (p.match ? `[${p.text}]` : p.text))
      .join("");

  it.each([
    ["Note Notes", "note", "[Note] [Note]s"],
    ["a.b.c", ".", "a[.]b[.]c"],
    ["price (x+y)*", "(x+y)*", "price [(x+y)*]"],
    ["aaa", "aa", "[aa]a"],
    ["Notes", "  ", "Notes"],
    ["Notes", "zzz", "Notes"],
    ["笔记本", "笔记", "[笔记]本"],
  ])("marks %j for %j", (text, query, shown) => {
    expect(marked(text, query)).toBe(shown);
  });
});

describe("relative times on the page's clock", () => {
  const now = Date.UTC(2026, 11, 17, 12, 0, 0);
  it.each([
    ["2026-12-17 11:59:30", "刚刚"],
    ["2026-12-17 11:01:00", "59 分钟前"],
    ["2026-12-17T10:00:00Z", "2 小时前"],
    ["2026-12-14 11:00", "3 天前"],
    ["not a date", "not a date"],
  ])("%s reads %s", (text, shown) => {
    expect(relativeTime(text, now)).toBe(shown);
  });
});
