import { describe, expect, it } from "vitest";
import {
  type AdditionalModelForm,
  type CustomForm,
  additionalModelRequest,
  type Provider,
  authBadges,
  customProviderRequest,
  customTimeoutMs,
  emptyCustomForm,
  formatContextLimit,
  groupProviders,
  kimiCompatWarning,
  levelOptions,
  modelTableProviders,
  parseModelIds,
  parseSubagentRef,
  previewRequest,
} from "./providerRules";

const provider = (id: string, kind: string, extra: Partial<Provider> = {}): Provider => ({
  id,
  name: id,
  kind,
  connected: false,
  ...extra,
});

describe("provider lists", () => {
  it("orders popular providers by the fixed list, others by id, and the table by group", () => {
    const list = [
      provider("zeta", "builtin", { connected: true }),
      provider("openai-codex", "builtin", { connected: true }),
      provider("Kimi-Code", "builtin"),
      provider("alpha", "builtin"),
      provider("mine", "custom", { connected: true }),
      provider("rivivu", "rivivu", { connected: true }),
    ];
    const groups = groupProviders(list);
    expect(groups.platform?.id).toBe("rivivu");
    expect(groups.popular.map((p) => p.id)).toEqual(["Kimi-Code", "openai-codex"]);
    expect(groups.others.map((p) => p.id)).toEqual(["alpha", "zeta"]);
    expect(modelTableProviders(list).map((p) => p.id)).toEqual(["rivivu", "mine", "openai-codex", "zeta"]);
  });

  it.each([
    [
      "auth with both, key configured",
      { auth: { oauthSupported: true, apiKeySupported: true, apiKeyConfigured: true }, connected: true },
      [true, true, false, true],
    ],
    [
      "auth by OAuth, connected",
      { auth: { oauthSupported: true, apiKeySupported: false }, connected: true },
      [true, false, true, false],
    ],
    ["no auth, authType oauth", { authType: "oauth" }, [true, false, false, false]],
    ["no auth, other authType", { authType: "key" }, [false, true, false, false]],
  ])("badges: %s", (_name, extra, [oauth, apiKey, oauthLit, apiKeyLit]) => {
    expect(authBadges(provider("p", "builtin", extra as Partial<Provider>))).toEqual({
      oauth,
      apiKey,
      oauthLit,
      apiKeyLit,
    });
  });

  it.each([
    [undefined, "-"],
    [0, "-"],
    [-5, "-"],
    [999, "999"],
    [1_000, "1k"],
    [128_000, "128k"],
    [1_250, "1.3k"],
    [1_000_000, "1M"],
    [1_048_576, "1M"],
    [2_150_000, "2.2M"],
  ])("context limit %s reads %s", (limit, shown) => {
    expect(formatContextLimit(limit)).toBe(shown);
  });
});

describe("custom provider form", () => {
  const form = (extra: Partial<CustomForm>): CustomForm => ({
    ...emptyCustomForm(),
    name: " Mine ",
    baseUrl: "https://llm.example/v1",
    apiKey: " sk-1 ",
    modelIds: "a, b a",
    ...extra,
  });

  it("saves deduplicated ids, trimmed fields, and headers only when complete", () => {
    expect(parseModelIds("a, b a")).toEqual(["a", "b"]);
    expect(customProviderRequest(form({}))).toEqual({
      name: "Mine",
      baseUrl: "https://llm.example/v1",
      apiKey: "sk-1",
      api: "openai-completions",
      models: [{ id: "a" }, { id: "b" }],
    });
    const headers = [
      { key: " X-Org ", value: "v" },
      { key: "X-Empty", value: " " },
      { key: " ", value: "lost" },
    ];
    expect(customProviderRequest(form({ headers }))?.headers).toEqual({ "X-Org": "v" });
  });

  it.each([
    ["no name", { name: " " }],
    ["not http", { baseUrl: "ftp://llm.example" }],
    ["no key", { apiKey: "  " }],
    ["no model", { modelIds: " , " }],
  ])("refuses to save with %s", (_name, extra) => {
    expect(customProviderRequest(form(extra))).toBeUndefined();
  });

  it.each([
    ["120", 60_000],
    ["0", undefined],
    ["", undefined],
    ["abc", undefined],
    ["1.2345", 1_235],
    ["15", 15_000],
  ])("fetch timeout %j is sent as %s", (field, ms) => {
    expect(customTimeoutMs(field)).toBe(ms);
  });

  it("previews with the trimmed path and leaves out what is blank; needs an address and a key", () => {
    expect(previewRequest(form({ modelsPath: " /v1/models ", timeout: "120" }))).toMatchObject({
      modelsPath: "/v1/models",
      timeoutMs: 60_000,
    });
    expect(previewRequest(form({}))).not.toHaveProperty("modelsPath");
    expect(previewRequest(form({ apiKey: "" }))).toBeUndefined();
    expect(previewRequest(form({ baseUrl: "llm.example" }))).toBeUndefined();
  });

  it("warns about the Kimi host whatever its case", () => {
    expect(kimiCompatWarning("https://API.Kimi.com/coding/v1")).toBe(true);
    expect(kimiCompatWarning("https://llm.example/v1")).toBe(false);
  });
});

describe("subagent references", () => {
  it.each([
    ["p/m:xhigh", "p/m", "xhigh"],
    ["p/m:", "p/m:", "default"],
    ["p/m:8b:high", "p/m:8b", "high"],
    ["p/m:fast", "p/m:fast", "default"],
    ["p/m", "p/m", "default"],
  ])("%s is model %s at level %s", (ref, model, level) => {
    expect(parseSubagentRef(ref)).toEqual({ model, level });
  });

  it("offers default, auto and the model's levels, or all seven when it lists none", () => {
    const model = (levels: string[]) => ({
      ref: "p/m",
      providerId: "p",
      modelId: "m",
      capabilities: { reasoningLevels: levels },
    });
    expect(levelOptions(model(["low", "high"]))).toEqual(["default", "auto", "low", "high"]);
    expect(levelOptions(model([]))).toHaveLength(9);
  });
});

describe("additional models", () => {
  const form = (extra: Partial<AdditionalModelForm> = {}): AdditionalModelForm => ({
    modelId: " my-model ",
    label: " Mine ",
    templateModelId: "tpl",
    contextWindow: "",
    maxTokens: "",
    reasoning: true,
    vision: false,
    ...extra,
  });

  it("sends trimmed texts and the capabilities only when filled", () => {
    expect(additionalModelRequest(form())).toEqual({
      body: { modelId: "my-model", templateModelId: "tpl", label: "Mine", reasoning: true, vision: false },
    });
    expect(additionalModelRequest(form({ contextWindow: "128000", maxTokens: " 16384 " }))).toMatchObject({
      body: { contextWindow: 128_000, maxTokens: 16_384 },
    });
  });

  it.each([
    [{ modelId: "  " }, "id"],
    [{ modelId: "x".repeat(257) }, "id"],
    [{ label: "x".repeat(257) }, "id"],
    [{ templateModelId: "" }, "template"],
    [{ contextWindow: "0" }, "number"],
    [{ maxTokens: "1.5" }, "number"],
  ])("refuses %j (%s)", (extra, invalid) => {
    expect(additionalModelRequest(form(extra))).toEqual({ invalid });
  });
});
