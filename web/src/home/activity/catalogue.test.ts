import { describe, expect, it } from "vitest";
import { JOURNEY_ERRORS, JOURNEY_IDS, STARTER_CATALOGUE, renderPrompt, validateCatalogue } from "./catalogue";

type Draft = { version: unknown; apps: Record<string, unknown>; items: Record<string, unknown>[] };
const draft = (): Draft => structuredClone(STARTER_CATALOGUE) as unknown as Draft;
const zhOf = (d: Draft, i = 0) => d.items[i].zh as Record<string, unknown>;

describe("starter catalogue", () => {
  it("ships a valid table of the eight ids whose links name only known apps", () => {
    const check = validateCatalogue(STARTER_CATALOGUE);
    expect(check).toMatchObject({ ok: true });
    expect(STARTER_CATALOGUE.items.map((item) => item.id)).toEqual([...JOURNEY_IDS]);
    const build = STARTER_CATALOGUE.items.find((item) => item.id === "build-tasks")!;
    expect(renderPrompt(build.zh.prompt, STARTER_CATALOGUE.apps, "zh")).toContain(
      "[共享看板](vask-app://shared-board)",
    );
  });

  it.each<[string, (d: Draft) => unknown, string]>([
    ["not an object", () => null, JOURNEY_ERRORS.config],
    ["items missing", (d) => ({ ...d, items: undefined }), JOURNEY_ERRORS.config],
    ["version 1", (d) => ({ ...d, version: 1 }), JOURNEY_ERRORS.count],
    ["seven items", (d) => ({ ...d, items: d.items.slice(1) }), JOURNEY_ERRORS.count],
    ["an app without an English name", (d) => ({ ...d, apps: { ...d.apps, x: { zh: "某应用" } } }), JOURNEY_ERRORS.app],
    [
      "an app id with a slash",
      (d) => ({ ...d, apps: { ...d.apps, "a/b": { zh: "甲", en: "A" } } }),
      JOURNEY_ERRORS.app,
    ],
    ["an unknown id", (d) => ((d.items[3].id = "elsewhere"), d), JOURNEY_ERRORS.id],
    ["a repeated id", (d) => ((d.items[3].id = "ask-vask"), d), JOURNEY_ERRORS.id],
    ["an empty tip", (d) => ((zhOf(d).tip = " "), d), JOURNEY_ERRORS.copy],
    ["no English copy", (d) => (delete d.items[2].en, d), JOURNEY_ERRORS.copy],
    ["an item about an unknown app", (d) => ((d.items[0].app = "nowhere"), d), JOURNEY_ERRORS.unknownApp],
    ["an unclosed placeholder", (d) => ((zhOf(d).prompt = "打开 {{app:plain-notes"), d), JOURNEY_ERRORS.placeholder],
    ["an empty placeholder", (d) => ((zhOf(d).prompt = "打开 {{app:}}"), d), JOURNEY_ERRORS.placeholder],
    ["a link to an unknown app", (d) => ((zhOf(d).prompt = "打开 {{app:nowhere}}"), d), JOURNEY_ERRORS.unknownLink],
    ["an 11-character zh label", (d) => ((zhOf(d).label = "一二三四五六七八九十一"), d), JOURNEY_ERRORS.budget],
    ["a tip with a line break", (d) => ((zhOf(d).tip = "两\n行"), d), JOURNEY_ERRORS.budget],
    ["a zh prompt one over 4,096", (d) => ((zhOf(d).prompt = "字".repeat(4097)), d), JOURNEY_ERRORS.budget],
  ])("refuses %s", (_name, broken, error) => {
    expect(validateCatalogue(broken(draft()))).toEqual({ ok: false, error });
  });

  it("counts an app link by its visible name, and bounds the full text by four budgets", () => {
    // 4,092 characters plus "纯文本便签" (5 visible) is one over; plus "共享看板" (4) fits.
    const over = draft();
    zhOf(over).prompt = "字".repeat(4092) + "{{app:plain-notes}}";
    expect(validateCatalogue(over)).toEqual({ ok: false, error: JOURNEY_ERRORS.budget });
    const fits = draft();
    zhOf(fits).prompt = "字".repeat(4092) + "{{app:shared-board}}";
    expect(validateCatalogue(fits)).toMatchObject({ ok: true });
    // Each link is 17 characters in full but 1 shown: 900 fit in 16,384, 1,000 do not.
    const long = draft();
    long.apps["x"] = { zh: "甲", en: "A" };
    zhOf(long).prompt = "{{app:x}}".repeat(900);
    expect(validateCatalogue(long)).toMatchObject({ ok: true });
    zhOf(long).prompt = "{{app:x}}".repeat(1000);
    expect(validateCatalogue(long)).toEqual({ ok: false, error: JOURNEY_ERRORS.budget });
  });
});
