import { describe, expect, it } from "vitest";
import { canonicalJson } from "./canonicalJson";
import { checkConversationRoute, checkExecutionCatalog, checkExecutionSelection, defaultRoute } from "./execution";

const codeOf = (run: () => unknown) => {
  try {
    run();
    return "ok";
  } catch (error) {
    return (error as { code?: string }).code ?? String(error);
  }
};

const id = (n: number) => n.toString(16).padStart(64, "0");
const model = (n: number, extra: Record<string, unknown> = {}) => ({
  id: id(n),
  name: `Model ${n}`,
  vision: false,
  reasoningLevels: ["low", "high"],
  defaultThinking: "low",
  ...extra,
});
const catalog = (extra: Record<string, unknown> = {}) => ({
  workspaces: [{ id: id(100), name: "Docs", description: "" }],
  models: [model(1), model(2, { reasoningLevels: [], defaultThinking: null, group: { id: id(9), name: "Fast" } })],
  defaults: { workspaceId: id(100), modelRef: id(1), thinkingLevel: "high" },
  ...extra,
});
const defaults = (d: Record<string, unknown>) => catalog({ defaults: { ...catalog().defaults, ...d } });
const models = (...list: unknown[]) =>
  catalog({ models: list, defaults: { workspaceId: null, modelRef: null, thinkingLevel: null } });

/** 2,048 models whose catalog's canonical text is exactly `bytes` long. */
function sized(bytes: number) {
  const list = Array.from({ length: 2048 }, (_, i) => model(i, { name: "m" }));
  const roomy = { stringBytes: 4_000_000, nodes: 1_000_000, arrayLength: 4_096 };
  const length = () => new TextEncoder().encode(canonicalJson(models(...list), roomy)).length;
  // Three-byte characters, so 2,048 names of at most 160 code units can reach 1 MiB.
  const perName = Math.floor((bytes - length()) / list.length);
  for (const m of list) m.name += "界".repeat(Math.floor(perName / 3)) + "m".repeat(perName % 3);
  let left = bytes - length();
  for (const m of list) if (left-- > 0) m.name += "m";
  expect(length()).toBe(bytes);
  return models(...list);
}

describe("execution catalog", () => {
  it.each<[string, unknown, string]>([
    ["a full catalog", catalog(), "ok"],
    ["defaults all null", defaults({ workspaceId: null, modelRef: null, thinkingLevel: null }), "ok"],
    ["a level-less default model with no level", defaults({ modelRef: id(2), thinkingLevel: null }), "ok"],
    [
      "a 2,048-model catalog under 1 MiB",
      models(...Array.from({ length: 2048 }, (_, i) => model(i, { name: "m".repeat(100) }))),
      "ok",
    ],
    ["an extra top-level field", catalog({ revision: 1 }), "unknown_or_missing_field"],
    ["a model without vision", models({ ...model(1), vision: undefined }), "invalid_execution_model"],
    ["an unknown model field", models({ ...model(1), tags: [] }), "unknown_or_missing_field"],
    ["a model id in upper case", models(model(1, { id: id(10).toUpperCase().replace("0", "A") })), "invalid_digest"],
    ["a blank model name", models(model(1, { name: "  " })), "invalid_execution_label"],
    ["a name of 161 code units", models(model(1, { name: "😀".repeat(80) + "a" })), "invalid_execution_label"],
    ["a name with a format character", models(model(1, { name: "a\u200bb" })), "invalid_execution_label"],
    [
      "a workspace description of 241",
      catalog({ workspaces: [{ id: id(1), name: "W", description: "d".repeat(241) }] }),
      "invalid_execution_label",
    ],
    [
      "no levels but a default level",
      models(model(1, { reasoningLevels: [], defaultThinking: "low" })),
      "invalid_execution_default",
    ],
    ["levels but no default level", models(model(1, { defaultThinking: null })), "invalid_execution_default"],
    [
      "a repeated level",
      models(model(1, { reasoningLevels: ["high", "high"], defaultThinking: "high" })),
      "invalid_execution_thinking",
    ],
    [
      "an unknown level",
      models(model(1, { reasoningLevels: ["turbo"], defaultThinking: "turbo" })),
      "invalid_execution_thinking",
    ],
    ["levels that are no list", models(model(1, { reasoningLevels: "low" })), "invalid_execution_model"],
    ["a non-boolean vision", models(model(1, { vision: 1 })), "invalid_execution_model"],
    ["two models with one id", models(model(1), model(1)), "duplicate_execution_reference"],
    ["a default workspace not listed", defaults({ workspaceId: id(7) }), "invalid_execution_default"],
    ["a default level the model lacks", defaults({ thinkingLevel: "max" }), "invalid_execution_default"],
    [
      "a level without a default model",
      defaults({ modelRef: null, thinkingLevel: "low" }),
      "invalid_execution_default",
    ],
    [
      "33 workspaces",
      catalog({ workspaces: Array.from({ length: 33 }, (_, i) => ({ id: id(i), name: "W", description: "" })) }),
      "execution_catalog_limit",
    ],
    ["2,049 models", models(...Array.from({ length: 2049 }, (_, i) => model(i))), "execution_catalog_limit"],
    ["exactly 1 MiB of canonical text", sized(1_048_576), "ok"],
    ["one byte over 1 MiB", sized(1_048_577), "execution_catalog_limit"],
    ["over the canonical text limit itself", sized(1_050_625), "payload_too_large"],
  ])("%s", (_name, value, code) => {
    expect(codeOf(() => checkExecutionCatalog(value))).toBe(code);
  });
});

describe("execution selection and route", () => {
  it.each<[unknown, string]>([
    [{ catalogRevision: null, workspaceId: null, modelRef: null, thinkingLevel: null }, "ok"],
    [{ catalogRevision: id(1), workspaceId: id(2), modelRef: id(3), thinkingLevel: "xhigh" }, "ok"],
    [{ catalogRevision: "r1", workspaceId: null, modelRef: null, thinkingLevel: null }, "invalid_digest"],
    [
      { catalogRevision: null, workspaceId: null, modelRef: null, thinkingLevel: "turbo" },
      "invalid_execution_thinking",
    ],
    [{ catalogRevision: null, workspaceId: null, modelRef: null }, "unknown_or_missing_field"],
  ])("selection %#: %s", (value, code) => {
    expect(codeOf(() => checkExecutionSelection(value))).toBe(code);
  });

  const route = (r: Record<string, unknown>) => ({ ...defaultRoute(null), ...r });
  it.each<[unknown, string]>([
    [defaultRoute(null), "ok"],
    [defaultRoute("ws-1"), "ok"],
    [
      route({ conversationKind: "chat", mode: "continue", workspaceId: "ws", sessionId: "s-1", onMissing: "new" }),
      "ok",
    ],
    [route({ mode: "new", onMissing: "new" }), "invalid_conversation_route"],
    [route({ mode: "new", sessionId: "s-1" }), "invalid_conversation_route"],
    [route({ mode: "continue", sessionId: "s-1" }), "invalid_conversation_route"],
    [route({ mode: "continue", workspaceId: "ws", sessionId: null }), "invalid_conversation_route"],
    [route({ conversationKind: "mail" }), "invalid_conversation_route"],
    [route({ workspaceId: "../ws" }), "invalid_conversation_route"],
    [{ ...defaultRoute(null), extra: 1 }, "invalid_conversation_route"],
    ["agent", "invalid_conversation_route"],
  ])("route %#: %s", (value, code) => {
    expect(codeOf(() => checkConversationRoute(value))).toBe(code);
  });
});
