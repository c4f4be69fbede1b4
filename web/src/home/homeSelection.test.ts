import { createRoot } from "solid-js";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { agentApi } from "../services/agent";
import { modelSelectionClient } from "../services/daemon/modelSelection";
import { createModelCatalogue, decodeModels } from "../models/catalogue";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import {
  type HomeChoice,
  LEGACY_SELECTION_KEY,
  SELECTION_TEXT,
  choiceProblem,
  createHomeSelection,
  decodeDefaultAnswer,
  fallbackChoice,
  selectionCacheKey,
} from "./homeSelection";

const MODELS = decodeModels([
  { providerId: "deepwell", modelId: "r1", label: "R1", capabilities: { reasoningLevels: ["low", "high"] } },
  { providerId: "rivivu", modelId: "lite", label: "Lite", capabilities: { reasoningLevels: [] } },
  { providerId: "rivivu", modelId: "pro", label: "Pro", capabilities: { reasoningLevels: ["low", "medium"] } },
]);
const find = (ref: { providerId: string; modelId: string }) =>
  MODELS.find((m) => m.providerId === ref.providerId && m.modelId === ref.modelId);
const choice = (providerId: string, modelId: string, thinkingLevel: string): HomeChoice => ({
  model: { providerId, modelId },
  thinkingLevel,
});

describe("what a workspace's default resolves to", () => {
  it.each([
    ["a revisioned default", { ok: true, default: { ...choice("rivivu", "pro", "low"), revision: 3 } }, "default"],
    ["no default yet", { ok: true, default: null }, "none"],
    ["a revision of 0", { ok: true, default: { ...choice("rivivu", "pro", "low"), revision: 0 } }, "malformed"],
    ["a default without a model", { ok: true, default: { thinkingLevel: "low", revision: 1 } }, "malformed"],
    ["an answer without the field", { ok: true }, "malformed"],
    ["a refusal", { ok: false, default: null }, "malformed"],
  ])("%s", (_name, answer, kind) => {
    expect(decodeDefaultAnswer(answer).kind).toBe(kind);
  });

  it.each([
    ["an offered model and level", choice("rivivu", "pro", "medium"), undefined],
    ["off on a model with levels", choice("rivivu", "pro", "off"), undefined],
    ["off on a model without levels", choice("rivivu", "lite", "off"), undefined],
    ["a model no longer offered", choice("rivivu", "gone", "low"), SELECTION_TEXT.modelUnavailable],
    ["a level the model lacks", choice("rivivu", "pro", "high"), SELECTION_TEXT.levelUnavailable],
    ["a level that does not exist", choice("rivivu", "pro", "turbo"), SELECTION_TEXT.levelUnavailable],
  ])("validating %s", (_name, value, problem) => {
    expect(choiceProblem(value, find)).toBe(problem);
  });

  it.each([
    [
      "the legacy value first",
      { legacy: choice("deepwell", "r1", "low"), settingModel: "rivivu/pro" },
      "deepwell/r1/low",
    ],
    [
      "a legacy model no longer offered gives way",
      { legacy: choice("x", "y", "low"), settingModel: "rivivu/pro" },
      "rivivu/pro/low",
    ],
    ["the setting as provider and model", { settingModel: "deepwell/r1", settingLevel: "low" }, "deepwell/r1/low"],
    ["the setting as a bare model id", { settingModel: "pro", settingLevel: "medium" }, "rivivu/pro/medium"],
    [
      "an unsupported setting level gives the strongest",
      { settingModel: "deepwell/r1", settingLevel: "max" },
      "deepwell/r1/high",
    ],
    ["else the built-in provider's first model", {}, "rivivu/lite/off"],
  ])("falling back to %s", (_name, input, expected) => {
    const picked = fallbackChoice({ models: MODELS, ...input });
    expect(picked && `${picked.model.providerId}/${picked.model.modelId}/${picked.thinkingLevel}`).toBe(expected);
  });

  it("falls back to the first model without the built-in provider, and to nothing without models", () => {
    expect(fallbackChoice({ models: MODELS.slice(0, 1) })?.model.modelId).toBe("r1");
    expect(fallbackChoice({ models: [] })).toBeUndefined();
  });
});

describe("the home selection against the daemon", () => {
  const daemon = useStandin("daemon");
  const engine = useStandin("engine");
  const WORKSPACE = "/home/user/projects/demo";

  beforeAll(() => {
    window.__VASK_DESKTOP__ = { daemonUrl: daemon.url, engineUrl: engine.url };
  });
  beforeEach(() => {
    daemon.role.modelSelection.reset();
    localStorage.clear();
  });

  function openWindow(settings: Record<string, unknown> = {}) {
    return createRoot(() => {
      const catalogue = createModelCatalogue({ client: agentApi });
      const selection = createHomeSelection({
        client: modelSelectionClient,
        catalogue,
        storage: {
          readText: (key) => localStorage.getItem(key) ?? undefined,
          writeText: (key, value) => localStorage.setItem(key, value),
          removeKey: (key) => localStorage.removeItem(key),
        },
        getSetting: (path) => settings[path],
        clock: createFakeClock(),
      });
      return { catalogue, selection };
    });
  }

  it("two windows saving one default: the second is told it was not saved and takes the first's value", async () => {
    const first = openWindow();
    const second = openWindow();
    await Promise.all([first.catalogue.load(), second.catalogue.load()]);
    await first.selection.setWorkspace(WORKSPACE);
    await second.selection.setWorkspace(WORKSPACE);
    // Without a default both fall back to the built-in provider's first model, unsaved.
    expect(first.selection.choice()).toEqual(choice("rivivu", "rivivu-pro", "high"));
    expect(first.selection.ready()).toBe(true);

    await first.selection.chooseModel({ providerId: "deepwell", modelId: "deepwell-r1" });
    expect(first.selection.revision()).toBe(1);
    await second.selection.chooseThinking("low");

    // The first window kept its supported level when it changed the model.
    expect(second.selection.choice()).toEqual(choice("deepwell", "deepwell-r1", "high"));
    expect(second.selection.revision()).toBe(1);
    expect(second.selection.error()).toBeUndefined();
    expect(daemon.role.modelSelection.defaults.get(WORKSPACE)?.thinkingLevel).toBe("high");
    // Its next save is based on the revision it took over, so it goes through.
    await second.selection.chooseThinking("low");
    expect(daemon.role.modelSelection.defaults.get(WORKSPACE)).toMatchObject({ thinkingLevel: "low", revision: 2 });
    await first.selection.refresh();
    expect(first.selection.choice()?.thinkingLevel).toBe("low");
  });

  it("serialises saves so that each names the revision the previous one produced", async () => {
    const { catalogue, selection } = openWindow();
    await catalogue.load();
    await selection.setWorkspace(WORKSPACE);
    await Promise.all([
      selection.chooseModel({ providerId: "deepwell", modelId: "deepwell-r1" }),
      selection.chooseThinking("low"),
      selection.chooseThinking("medium"),
    ]);
    const puts = daemon.role.service.log
      .filter((r) => r.method === "PUT")
      .map((r) => (r.body as { baseRevision: unknown }).baseRevision);
    expect(puts).toEqual([null, 1, 2]);
    expect(selection.choice()).toEqual(choice("deepwell", "deepwell-r1", "medium"));
    expect(selection.revision()).toBe(3);
  });

  it("moves the legacy value into the daemon once and then forgets it", async () => {
    localStorage.setItem(
      LEGACY_SELECTION_KEY,
      JSON.stringify({ selection: { providerId: "deepwell", modelId: "deepwell-vision" }, thinkingLevel: "low" }),
    );
    const { catalogue, selection } = openWindow();
    await catalogue.load();
    await selection.setWorkspace(WORKSPACE);
    expect(selection.choice()).toEqual(choice("deepwell", "deepwell-vision", "low"));
    expect(selection.revision()).toBe(1);
    expect(localStorage.getItem(LEGACY_SELECTION_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(selectionCacheKey(WORKSPACE)) ?? "null")).toEqual({
      selection: { providerId: "deepwell", modelId: "deepwell-vision" },
      thinkingLevel: "low",
    });
  });

  it("blocks sending while a default names a model no longer offered, until one is chosen", async () => {
    await fetch(`${daemon.url}/__standin/model-selection`, {
      method: "POST",
      body: JSON.stringify({ workspace: WORKSPACE, default: choice("gone", "old-model", "low") }),
    });
    const { catalogue, selection } = openWindow();
    await catalogue.load();
    await selection.setWorkspace(WORKSPACE);
    expect(selection.error()).toBe(SELECTION_TEXT.modelUnavailable);
    expect(selection.ready()).toBe(false);
    await selection.chooseModel({ providerId: "rivivu", modelId: "rivivu-pro" });
    expect(selection.error()).toBeUndefined();
    expect(selection.ready()).toBe(true);
  });

  it("keeps the cached value on a failed read but does not confirm it, and a failed save keeps the local value", async () => {
    localStorage.setItem(
      selectionCacheKey(WORKSPACE),
      JSON.stringify({ selection: { providerId: "rivivu", modelId: "rivivu-lite" }, thinkingLevel: "off" }),
    );
    const { catalogue, selection } = openWindow();
    await catalogue.load();
    daemon.setFaults([{ method: "GET", path: "/sysapp/model-selection/workspace", status: 503 }]);
    await selection.setWorkspace(WORKSPACE);
    expect(selection.choice()).toEqual(choice("rivivu", "rivivu-lite", "off"));
    expect(selection.error()).toBe(SELECTION_TEXT.unconfirmed);
    expect(selection.ready()).toBe(false);

    daemon.setFaults([{ method: "PUT", path: "/sysapp/model-selection/workspace", status: 500 }]);
    await selection.chooseThinking("off");
    await selection.chooseModel({ providerId: "rivivu", modelId: "rivivu-pro" });
    expect(selection.choice()?.model.modelId).toBe("rivivu-pro");
    expect(selection.error()).toBe(SELECTION_TEXT.saveFailed);
    expect(selection.ready()).toBe(false);
  });
});
