import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { appLinkMarkdown } from "../../miniapps/appLink";
import { friendMentionMarkdown, parseFriendTarget } from "./friendMention";
import {
  applyDisplayInput,
  displayToRaw,
  mapMentions,
  rawSelection,
  rawToDisplay,
  removeMentionByKey,
} from "./mentionMap";

const ALICE = "[@Alice](vask-friend://1001)";
const WEATHER = "[天气速览](vask-app://weather-glance)";

describe("friend link targets", () => {
  test.each([
    ["vask-friend://1001", { account: "1001" }],
    ["vask-friend://1001/laptop-1", { account: "1001", device: "laptop-1" }],
    ["vask-friend://1001/d_1/ws-2", { account: "1001", device: "d_1", workspace: "ws-2" }],
    ["vask-friend://1234567890123456789", { account: "1234567890123456789" }],
    // only the canonical form is a mention
    ["vask-friend://0101", undefined],
    ["vask-friend://12345678901234567890", undefined],
    ["VASK-FRIEND://1001", undefined],
    ["vask-friend://1001/", undefined],
    ["vask-friend://1001//ws", undefined],
    ["vask-friend://1001/_dev", undefined],
    ["vask-friend://1001/dev/ws/extra", undefined],
    ["vask-friend://1001/" + "d".repeat(129), undefined],
    ["vask-friend://1001/d%20x", undefined],
  ])("%s", (href, expected) => {
    expect(parseFriendTarget(href)).toEqual(expected);
  });

  test("the markdown escapes the label and refuses labels and targets outside the rules", () => {
    expect(friendMentionMarkdown("a[b]\\c", { account: "7" })).toBe("[@a\\[b\\]\\\\c](vask-friend://7)");
    expect(friendMentionMarkdown("", { account: "7" })).toBeUndefined();
    expect(friendMentionMarkdown("x".repeat(513), { account: "7" })).toBeUndefined();
    expect(friendMentionMarkdown("a\u200bb", { account: "7" })).toBeUndefined();
    expect(friendMentionMarkdown("ok", { account: "7", workspace: "w" })).toBeUndefined();
  });
});

describe("display text", () => {
  test.each([
    [`hi ${ALICE} and ${WEATHER}`, "hi @Alice and 天气速览"],
    [`${friendMentionMarkdown("a[b]\\c", { account: "7" })}!`, "@a[b]\\c!"],
    ["[@Bob](vask-friend://7/laptop/ws1)", "@Bob"],
    // not mentions: escaped, an image, in code, a target not in canonical form, a bad label
    [`\\${ALICE}`, `\\${ALICE}`],
    [`!${ALICE}`, `!${ALICE}`],
    ["`" + ALICE + "`", "`" + ALICE + "`"],
    ["```\n" + WEATHER + "\n```\n" + ALICE, "```\n" + WEATHER + "\n```\n@Alice"],
    ["[@A](vask-friend://01)", "[@A](vask-friend://01)"],
    ["[@](vask-friend://1)", "[@](vask-friend://1)"],
    ["[@a\u0007](vask-friend://1)", "[@a\u0007](vask-friend://1)"],
    ["[Alice](vask-friend://1)", "[Alice](vask-friend://1)"],
    ["[app](vask-app://-bad)", "[app](vask-app://-bad)"],
    // an even run of backslashes escapes itself, not the bracket
    [`\\\\${ALICE}`, "\\\\@Alice"],
    [appLinkMarkdown("notes", "My [notes]"), "My [notes]"],
  ])("%j shows %j", (raw, display) => {
    expect(mapMentions(raw).display).toBe(display);
  });
});

describe("editing through the display", () => {
  const raw = `hi ${ALICE} and ${WEATHER}`;
  const map = mapMentions(raw); // display "hi @Alice and 天气速览"

  test("positions inside a mention go to its edges", () => {
    expect(displayToRaw(map, 5, "start")).toBe(3);
    expect(displayToRaw(map, 5, "end")).toBe(3 + ALICE.length);
    expect(displayToRaw(map, 9)).toBe(3 + ALICE.length); // right after "@Alice"
    expect(rawToDisplay(map, 10, "start")).toBe(3);
    expect(rawToDisplay(map, 10, "end")).toBe(9);
    expect(rawToDisplay(map, raw.length)).toBe(map.display.length);
  });

  test.each([
    ["typing plain text after a mention", "hi @Alice! and 天气速览", 10, `hi ${ALICE}! and ${WEATHER}`],
    ["a character typed inside a mention replaces it whole", "hi @Alxice and 天气速览", 6, `hi x and ${WEATHER}`],
    ["deleting part of a mention removes all of it", "hi @Ace and 天气速览", 5, `hi  and ${WEATHER}`],
    ["a selection across two mentions takes both", "hi Z速览", 4, "hi Z"],
    ['"@" typed right before a mention leaves it whole', "hi @@Alice and 天气速览", 4, `hi @${ALICE} and ${WEATHER}`],
  ])("%s", (_name, next, caret, expected) => {
    expect(applyDisplayInput(map, next, caret).raw).toBe(expected);
  });

  test("Backspace at a mention's end and Delete at its start remove it whole; elsewhere the key is left alone", () => {
    expect(removeMentionByKey(map, 9, "Backspace")).toMatchObject({ raw: `hi  and ${WEATHER}`, caret: 3 });
    expect(removeMentionByKey(map, 3, "Delete")?.raw).toBe(`hi  and ${WEATHER}`);
    expect(removeMentionByKey(map, map.display.length, "Backspace")?.raw).toBe(`hi ${ALICE} and `);
    expect(removeMentionByKey(map, 3, "Backspace")).toBeUndefined();
    expect(removeMentionByKey(map, 9, "Delete")).toBeUndefined();
  });

  test("a selection that cuts into mentions copies them whole, as raw text", () => {
    expect(rawSelection(map, 6, 16).text).toBe(`${ALICE} and ${WEATHER}`);
    expect(rawSelection(map, 0, 2).text).toBe("hi");
  });
});

// Random prompts: plain text (markdown's special characters included) around valid mentions.
const plainChar = fc.constantFrom("a", "b", " ", "@", "#", ".", "中", "\n", "\\", "`", "[", "]", "(", ")", "!");
const plain = fc.array(plainChar, { maxLength: 6 }).map((cs) => cs.join(""));
const label = fc.stringMatching(/^[a-z@. 名]{1,5}$/);
const friend = fc
  .record({ label, account: fc.constantFrom("7", "1001"), device: fc.option(fc.constantFrom("pc", "d-2")) })
  .map(({ label: l, account, device }) => friendMentionMarkdown(l, { account, device: device ?? undefined })!);
const app = fc
  .record({ id: fc.constantFrom("notes", "weather-glance"), name: label })
  .map((a) => appLinkMarkdown(a.id, a.name));
const prompt = fc.array(fc.oneof(plain, friend, app), { maxLength: 8 }).map((parts) => parts.join(""));

describe("properties", () => {
  test("display positions round-trip through raw ones; inside a mention they land on its edges", () => {
    fc.assert(
      fc.property(prompt, (raw) => {
        const map = mapMentions(raw);
        for (let d = 0; d <= map.display.length; d += 1) {
          const inside = map.mentions.find((m) => m.displayStart < d && d < m.displayEnd);
          expect(rawToDisplay(map, displayToRaw(map, d, "start"))).toBe(inside ? inside.displayStart : d);
          expect(rawToDisplay(map, displayToRaw(map, d, "end"), "end")).toBe(inside ? inside.displayEnd : d);
        }
        for (let r = 0; r <= raw.length; r += 1) {
          const inside = map.mentions.some((m) => m.rawStart < r && r < m.rawEnd);
          if (!inside) expect(displayToRaw(map, rawToDisplay(map, r))).toBe(r);
        }
      }),
    );
  });

  test("any edit leaves each mention whole or gone", () => {
    const edit = prompt.chain((raw) => {
      const length = mapMentions(raw).display.length;
      return fc.record({
        raw: fc.constant(raw),
        at: fc.nat({ max: length }),
        span: fc.nat({ max: length }),
        text: fc.oneof(plain, fc.stringMatching(/^[a-z @中]{0,3}$/)),
      });
    });
    fc.assert(
      fc.property(edit, ({ raw, at, span, text }) => {
        const map = mapMentions(raw);
        const end = Math.min(map.display.length, at + span);
        const next = map.display.slice(0, at) + text + map.display.slice(end);
        const result = applyDisplayInput(map, next, at + text.length);
        const { start: rs, end: re } = result.replaced;
        const shift = result.raw.length - raw.length;
        // With no markdown around to change meaning, typed letters cannot turn a kept mention into text.
        const quiet = /^[a-z @中]*$/.test(text) && !/[`\\!]/.test(raw);
        const after = mapMentions(result.raw);
        for (const m of map.mentions) {
          // never cut: wholly replaced, or wholly kept
          expect(re <= m.rawStart || rs >= m.rawEnd || (rs <= m.rawStart && m.rawEnd <= re)).toBe(true);
          if (re <= m.rawStart || rs >= m.rawEnd) {
            const at2 = m.rawEnd <= rs ? m.rawStart : m.rawStart + shift;
            expect(result.raw.slice(at2, at2 + m.rawEnd - m.rawStart)).toBe(raw.slice(m.rawStart, m.rawEnd));
            if (quiet) expect(after.mentions.some((x) => x.rawStart === at2 && x.href === m.href)).toBe(true);
          }
        }
      }),
    );
  });
});
