import { isRecord } from "../../shared/json";

// The pure rules of the providers section: how the engine's lists are read and ordered, how the
// custom-provider form becomes a request, and how a subagent's model reference is taken apart.

export interface ProviderAuth {
  oauthSupported?: boolean;
  apiKeySupported?: boolean;
  apiKeyConfigured?: boolean;
}

export interface Provider {
  id: string;
  name: string;
  kind: string;
  connected: boolean;
  authType?: string;
  auth?: ProviderAuth;
  models?: unknown[];
}

export interface ModelCapabilities {
  vision?: boolean;
  reasoningLevels?: string[];
  contextLimit?: number;
}

export interface ProviderModel {
  /** providerId "/" modelId: the key rows are matched by. */
  ref: string;
  providerId: string;
  modelId: string;
  label?: string;
  capabilities: ModelCapabilities;
}

export const POPULAR_PROVIDER_IDS = [
  "kimi-code",
  "deepseek",
  "alibaba-coding-plan",
  "alibaba-token-plan",
  "anthropic",
  "openai-codex",
] as const;

/** The Kimi provider's API host; a custom provider pointed at it is better added as that provider. */
export const KIMI_API_HOST = "api.kimi.com";

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function decodeProviders(answer: unknown): Provider[] {
  const list = isRecord(answer) && Array.isArray(answer.providers) ? answer.providers : [];
  return list.flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.id !== "string" || !raw.id) return [];
    const provider: Provider = {
      id: raw.id,
      name: text(raw.name) || raw.id,
      kind: text(raw.kind) || "builtin",
      connected: raw.connected === true,
    };
    if (typeof raw.authType === "string") provider.authType = raw.authType;
    if (isRecord(raw.auth)) {
      const { oauthSupported, apiKeySupported, apiKeyConfigured } = raw.auth;
      provider.auth = {
        oauthSupported: oauthSupported === true,
        apiKeySupported: apiKeySupported === true,
        apiKeyConfigured: apiKeyConfigured === true,
      };
    }
    if (Array.isArray(raw.models)) provider.models = raw.models;
    return [provider];
  });
}

export function decodeModels(answer: unknown): ProviderModel[] {
  const list = isRecord(answer) && Array.isArray(answer.models) ? answer.models : [];
  return list.flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.providerId !== "string" || typeof raw.modelId !== "string") return [];
    const caps = isRecord(raw.capabilities) ? raw.capabilities : {};
    const capabilities: ModelCapabilities = { vision: caps.vision === true };
    if (Array.isArray(caps.reasoningLevels))
      capabilities.reasoningLevels = caps.reasoningLevels.filter((l): l is string => typeof l === "string");
    if (typeof caps.contextLimit === "number") capabilities.contextLimit = caps.contextLimit;
    const model: ProviderModel = {
      ref: `${raw.providerId}/${raw.modelId}`,
      providerId: raw.providerId,
      modelId: raw.modelId,
      capabilities,
    };
    if (typeof raw.label === "string" && raw.label) model.label = raw.label;
    return [model];
  });
}

export interface ProviderGroups {
  platform?: Provider;
  popular: Provider[];
  others: Provider[];
  custom: Provider[];
}

/** The platform's provider, the popular ones in their fixed order, the other built-ins by id, the custom ones. */
export function groupProviders(providers: readonly Provider[]): ProviderGroups {
  const builtin = providers.filter((p) => p.kind === "builtin");
  const rank = (p: Provider) => (POPULAR_PROVIDER_IDS as readonly string[]).indexOf(p.id.toLowerCase());
  return {
    platform: providers.find((p) => p.kind === "rivivu"),
    popular: builtin.filter((p) => rank(p) >= 0).sort((a, b) => rank(a) - rank(b)),
    others: builtin.filter((p) => rank(p) < 0).sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
    custom: providers.filter((p) => p.kind === "custom"),
  };
}

/** Providers whose models the table shows, in the table's order. */
export function modelTableProviders(providers: readonly Provider[]): Provider[] {
  const g = groupProviders(providers);
  return [...(g.platform ? [g.platform] : []), ...g.custom, ...g.popular, ...g.others].filter((p) => p.connected);
}

export function searchOthers(others: readonly Provider[], query: string): Provider[] {
  const needle = query.trim().toLowerCase();
  return needle ? others.filter((p) => `${p.name} ${p.id}`.toLowerCase().includes(needle)) : [...others];
}

export interface AuthBadges {
  oauth: boolean;
  apiKey: boolean;
  oauthLit: boolean;
  apiKeyLit: boolean;
}

export function authBadges(provider: Provider): AuthBadges {
  const auth = provider.auth;
  const oauth = auth ? auth.oauthSupported === true : provider.authType === "oauth";
  const apiKey = auth ? auth.apiKeySupported === true : provider.authType !== "oauth";
  const keyConfigured = auth?.apiKeyConfigured === true;
  return { oauth, apiKey, oauthLit: oauth && provider.connected && !keyConfigured, apiKeyLit: keyConfigured };
}

/** Whether the row offers the credential pool panel. */
export const hasCredentialPanel = (provider: Provider): boolean => {
  const badges = authBadges(provider);
  return provider.connected || badges.oauth || badges.apiKey;
};

const oneDecimal = (value: number) => String(Math.round(value * 10) / 10);

export function formatContextLimit(limit: number | undefined): string {
  if (typeof limit !== "number" || !(limit > 0)) return "-";
  if (limit >= 1_000_000) return `${oneDecimal(limit / 1_000_000)}M`;
  if (limit >= 1_000) return `${oneDecimal(limit / 1_000)}k`;
  return String(limit);
}

// ---- the custom-provider form ----------------------------------------------------------------

export const CUSTOM_API_TYPES = ["openai-completions", "openai-responses", "anthropic-messages"] as const;
export type CustomApiType = (typeof CUSTOM_API_TYPES)[number];

export interface HeaderRow {
  key: string;
  value: string;
}

export const isHttpUrl = (value: string): boolean => /^https?:\/\//.test(value.trim());

/** Rows with both a key and a value, keyed by the trimmed key; undefined when there are none. */
export function customHeaders(rows: readonly HeaderRow[]): Record<string, string> | undefined {
  const headers: Record<string, string> = {};
  for (const row of rows) if (row.key.trim() && row.value.trim()) headers[row.key.trim()] = row.value;
  return Object.keys(headers).length > 0 ? headers : undefined;
}

export const MAX_FETCH_TIMEOUT_MS = 60_000;

/** The fetch timeout field (seconds) in ms, capped; undefined unless a positive number. */
export function customTimeoutMs(field: string): number | undefined {
  const seconds = Number(field.trim());
  if (!field.trim() || !Number.isFinite(seconds) || seconds <= 0) return undefined;
  return Math.min(Math.round(seconds * 1000), MAX_FETCH_TIMEOUT_MS);
}

/** Model ids split at whitespace and commas, trimmed, deduplicated in order. */
export function parseModelIds(field: string): string[] {
  return [...new Set(field.split(/[\s,]+/).filter(Boolean))];
}

export const kimiCompatWarning = (baseUrl: string): boolean => baseUrl.toLowerCase().includes(KIMI_API_HOST);

export interface CustomForm {
  name: string;
  api: CustomApiType;
  baseUrl: string;
  apiKey: string;
  modelIds: string;
  headers: HeaderRow[];
  modelsPath: string;
  timeout: string;
}

export const emptyCustomForm = (): CustomForm => ({
  name: "",
  api: "openai-completions",
  baseUrl: "",
  apiKey: "",
  modelIds: "",
  headers: [],
  modelsPath: "",
  timeout: "",
});

/** The add-provider body, or undefined when a required field is missing. */
export function customProviderRequest(form: CustomForm): Record<string, unknown> | undefined {
  const ids = parseModelIds(form.modelIds);
  const name = form.name.trim();
  const apiKey = form.apiKey.trim();
  if (!name || !isHttpUrl(form.baseUrl) || !apiKey || ids.length === 0) return undefined;
  const headers = customHeaders(form.headers);
  return {
    name,
    baseUrl: form.baseUrl.trim(),
    apiKey,
    api: form.api,
    ...(headers ? { headers } : {}),
    models: ids.map((id) => ({ id })),
  };
}

/** The models-preview body, or undefined when the address or the key is unusable. */
export function previewRequest(form: CustomForm): Record<string, unknown> | undefined {
  if (!isHttpUrl(form.baseUrl) || !form.apiKey.trim()) return undefined;
  const path = form.modelsPath.trim();
  const timeoutMs = customTimeoutMs(form.timeout);
  return {
    baseUrl: form.baseUrl.trim(),
    apiKey: form.apiKey.trim(),
    api: form.api,
    headers: customHeaders(form.headers),
    ...(path ? { modelsPath: path } : {}),
    ...(timeoutMs !== undefined ? { timeoutMs } : {}),
  };
}

// ---- subagent model references ---------------------------------------------------------------

export const SUBAGENT_ROLES = ["smol", "slow", "designer", "tiny"] as const;
export const THINKING_LEVELS = ["off", "minimal", "low", "medium", "high", "xhigh", "max", "auto"] as const;
/** Offered when a model lists no reasoning levels of its own. */
export const DEFAULT_REASONING_LEVELS = ["off", "minimal", "low", "medium", "high", "xhigh", "max"];

export interface SubagentRef {
  model: string;
  level: string;
}

/** Split at the last ":" when what follows is a known level; otherwise the whole is the model. */
export function parseSubagentRef(ref: string): SubagentRef {
  const cut = ref.lastIndexOf(":");
  const suffix = cut >= 0 ? ref.slice(cut + 1) : "";
  if (cut >= 0 && (THINKING_LEVELS as readonly string[]).includes(suffix))
    return { model: ref.slice(0, cut), level: suffix };
  return { model: ref, level: "default" };
}

export const composeSubagentRef = (model: string, level: string): string =>
  level === "default" ? model : `${model}:${level}`;

export function levelOptions(model: ProviderModel | undefined): string[] {
  const own = model?.capabilities.reasoningLevels ?? [];
  return ["default", "auto", ...(own.length > 0 ? own.filter((l) => l !== "auto") : DEFAULT_REASONING_LEVELS)];
}

// ---- additional models ------------------------------------------------------------------------

export const MAX_MODEL_TEXT = 256;

export interface AdditionalModelForm {
  modelId: string;
  label: string;
  templateModelId: string;
  contextWindow: string;
  maxTokens: string;
  reasoning: boolean;
  vision: boolean;
}

const positiveInteger = (field: string): number | null | undefined => {
  if (!field.trim()) return null;
  const value = Number(field.trim());
  return Number.isSafeInteger(value) && value > 0 ? value : undefined;
};

/** The add-model body, or the reason it cannot be sent ("id", "template" or "number"). */
export function additionalModelRequest(
  form: AdditionalModelForm,
): { body: Record<string, unknown> } | { invalid: "id" | "template" | "number" } {
  const modelId = form.modelId.trim();
  const label = form.label.trim();
  if (!modelId || modelId.length > MAX_MODEL_TEXT || label.length > MAX_MODEL_TEXT) return { invalid: "id" };
  if (!form.templateModelId) return { invalid: "template" };
  const contextWindow = positiveInteger(form.contextWindow);
  const maxTokens = positiveInteger(form.maxTokens);
  if (contextWindow === undefined || maxTokens === undefined) return { invalid: "number" };
  return {
    body: {
      modelId,
      templateModelId: form.templateModelId,
      label,
      reasoning: form.reasoning,
      vision: form.vision,
      ...(contextWindow !== null ? { contextWindow } : {}),
      ...(maxTokens !== null ? { maxTokens } : {}),
    },
  };
}
