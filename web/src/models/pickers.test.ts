import { describe, expect, it } from "vitest";
import type { CatalogueModel, ModelProvider } from "./catalogue";
import { type ChipFit, fitChips, workspaceChipLabel } from "./chipFit";
import { modelGroups, speedFigure } from "./modelGroups";
import { defaultThinkingLevel, fitThinkingLevel, thinkingChoices } from "./thinking";

const model = (providerId: string, modelId: string, label: string, reasoningLevels: string[] = []) =>
  ({ providerId, modelId, label, capabilities: { reasoningLevels, vision: false } }) as CatalogueModel;

describe("thinking levels", () => {
  it.each([
    [["low", "high", "off"], "high", ["off", "low", "high"]],
    [["max", "minimal"], "max", ["off", "minimal", "max"]],
    [[], "off", ["off"]],
    [["off"], "off", ["off"]],
  ])("a model with %j defaults to %s and offers %j", (levels, level, choices) => {
    const m = model("p", "m", "M", levels);
    expect(defaultThinkingLevel(m)).toBe(level);
    expect(thinkingChoices(m)).toEqual(choices);
  });

  it.each([
    ["medium", ["low", "medium"], "medium"],
    ["off", ["low", "medium"], "off"],
    ["xhigh", ["low", "medium"], "medium"],
    ["bogus", ["low"], "low"],
  ])("%s kept across a switch to a model with %j is %s", (level, levels, kept) => {
    expect(fitThinkingLevel(model("p", "m", "M", levels), level)).toBe(kept);
  });
});

describe("chip fitting", () => {
  const widths: Record<string, number> = { "0normal": 300, "0tight": 280, "1tight": 200, "2tight": 150 };
  const chips = (fit: ChipFit) => widths[`${fit.level}${fit.density}`];
  it.each([
    [340, { level: 0, density: "normal", showWorkspace: true }],
    [339, { level: 0, density: "tight", showWorkspace: true }],
    [312, { level: 0, density: "tight", showWorkspace: true }],
    [311, { level: 1, density: "tight", showWorkspace: true }],
    [182, { level: 2, density: "tight", showWorkspace: true }],
    [181, { level: 2, density: "tight", showWorkspace: false }],
  ])("%i px fit %j", (available, fit) => {
    expect(fitChips(available, chips)).toEqual(fit);
  });

  it.each([
    ["/home/a/work/proj", 0, "/", "work/proj"],
    ["C:\\Work\\Proj\\", 0, "\\", "Work\\Proj"],
    ["/home/a/work/proj", 1, "/", "proj"],
    [null, 0, "/", "—"],
    ["/", 2, "/", "/"],
  ] as const)("%s at level %i reads %s", (path, level, separator, label) => {
    expect(workspaceChipLabel(path, level, separator)).toBe(label);
  });
});

describe("model picker groups", () => {
  const providers: ModelProvider[] = [
    { id: "deepwell", name: "Deepwell", connected: true },
    { id: "rivivu", name: "Rivivu", connected: true },
    { id: "northwind", name: "Northwind", connected: false },
  ];
  const models = [
    model("rivivu", "rivivu-pro", "Rivivu Pro"),
    model("local", "llama", "Llama"),
    model("northwind", "nw-large", "Large"),
    model("deepwell", "dw-r1", "R1"),
  ];
  const ids = (groups: ReturnType<typeof modelGroups>) => groups.map((g) => [g.providerId, g.folded, g.models.length]);

  it("hide unconnected providers, follow the provider order, and fold what the user did not open", () => {
    expect(ids(modelGroups(providers, models, "", new Set(["rivivu"])))).toEqual([
      ["deepwell", true, 1],
      ["rivivu", false, 1],
      ["local", true, 1],
    ]);
  });

  it.each([
    ["deepWELL", ["deepwell"]],
    ["dw-r", ["deepwell"]],
    ["rivivu pro", ["rivivu"]],
    ["lla", ["local"]],
    ["large", []],
  ])("searching %s shows %j unfolded", (query, shown) => {
    const groups = modelGroups(providers, models, query, new Set());
    expect(groups.map((g) => g.providerId)).toEqual(shown);
    expect(groups.every((g) => !g.folded)).toBe(true);
  });

  it.each([
    [1234, "12.3"],
    [50, "0.5"],
    [undefined, ""],
  ])("a speed average of %s shows %s", (ema, shown) => {
    expect(speedFigure(ema)).toBe(shown);
  });
});
