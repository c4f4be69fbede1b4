import { daemonUrl } from "../../native/runtime";
import { INVALID_APP_ID_TEXT, isValidAppId } from "../../shared/appId";
import { type RequestInput, type RequestRow, buildRequest, route } from "../requestTable";
import { daemonFetch } from "./client";

// The daemon calls behind mini-app frames: the cloud configuration handed out when an app's UI
// opens, and the model providers of an app's AI slots. Raw app ids go into the paths, so an id
// outside the app id rule is refused before anything is sent.

export const APP_FRAME_ROUTES = {
  uiOpen: route("POST /ext/{id}/ui-open", "json"),
  providersForPlugin: route("GET /api/ext/providers/for-plugin/{id!}"),
  providerState: route("GET /api/ext/state/{id!}/providers"),
  setProvider: route("POST /api/ext/state/{id!}/providers", "json"),
} as const;

export const UI_OPEN_TIMEOUT_MS = 8_000;

/** A failed "ui-open"; `status` is the HTTP status when the daemon answered. */
export class UiOpenError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
  }
}

function send(row: RequestRow, input: RequestInput, init: RequestInit = {}): Promise<Response> {
  const built = buildRequest(row, input, daemonUrl());
  if (!built.ok) throw new Error(INVALID_APP_ID_TEXT);
  const { request } = built;
  const headers = request.body === undefined ? undefined : { "Content-Type": "application/json" };
  return daemonFetch(daemonUrl(request.path), { method: request.method, body: request.body, headers, ...init });
}

async function json(response: Response): Promise<Record<string, unknown> | undefined> {
  try {
    const value: unknown = JSON.parse(await response.text());
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

/** The app's deliveries; raises a `UiOpenError` (with the status when there was an answer). */
export async function openAppUi(appId: string): Promise<unknown> {
  if (!isValidAppId(appId)) throw new UiOpenError(INVALID_APP_ID_TEXT);
  const response = await send(
    APP_FRAME_ROUTES.uiOpen,
    { params: { id: appId }, body: {} },
    { signal: AbortSignal.timeout(UI_OPEN_TIMEOUT_MS) },
  );
  const answer = await json(response);
  if (!response.ok || answer?.ok !== true) {
    const why = [answer?.message, answer?.error].find((v) => typeof v === "string" && v);
    throw new UiOpenError(`ui-open failed: ${why ?? `http_${response.status}`}`, response.status);
  }
  return answer;
}

export interface ProviderModel {
  id: string;
  name: string;
  description?: string;
}

export interface ProviderGroup {
  id: string;
  name: string;
  enabled: boolean;
  models: ProviderModel[];
}

export interface ProviderSlot {
  label: string;
  category: string;
  providerGroups: ProviderGroup[];
}

export interface ProviderChoices {
  selectedProviders: Record<string, string>;
  selectedModels: Record<string, string>;
}

/** The app's slots with their enabled provider groups; none when the read fails. */
export async function providersForApp(appId: string): Promise<Record<string, ProviderSlot>> {
  if (!isValidAppId(appId)) return {};
  try {
    const response = await send(APP_FRAME_ROUTES.providersForPlugin, { params: { id: appId } });
    const answer = await json(response);
    if (!response.ok || answer?.ok !== true || !answer.data || typeof answer.data !== "object") return {};
    const slots: Record<string, ProviderSlot> = {};
    for (const [slot, value] of Object.entries(answer.data as Record<string, ProviderSlot>)) {
      if (!value || typeof value !== "object") continue;
      const groups = Array.isArray(value.providerGroups) ? value.providerGroups : [];
      slots[slot] = { ...value, providerGroups: groups.filter((group) => group && group.enabled !== false) };
    }
    return slots;
  } catch {
    return {};
  }
}

/** The stored choices; none when the read fails. */
export async function providerChoices(appId: string): Promise<ProviderChoices> {
  const none = { selectedProviders: {}, selectedModels: {} };
  if (!isValidAppId(appId)) return none;
  try {
    const response = await send(APP_FRAME_ROUTES.providerState, { params: { id: appId } });
    const answer = await json(response);
    const data = answer?.data as Partial<ProviderChoices> | undefined;
    if (!response.ok || answer?.ok !== true || !data) return none;
    return { selectedProviders: data.selectedProviders ?? {}, selectedModels: data.selectedModels ?? {} };
  } catch {
    return none;
  }
}

export async function chooseProvider(
  appId: string,
  slot: string,
  providerId: string,
  modelId: string,
): Promise<boolean> {
  if (!isValidAppId(appId)) return false;
  try {
    const response = await send(APP_FRAME_ROUTES.setProvider, {
      params: { id: appId },
      body: { slot, providerId, modelId },
    });
    return response.ok && (await json(response))?.ok === true;
  } catch {
    return false;
  }
}
