import type { CatalogueModel, ModelRef } from "../../models/catalogue";

/** The stored default model: "provider/model", or a bare model id found in the catalogue. */
export function readDefaultModel(stored: unknown, models: readonly CatalogueModel[]): ModelRef | undefined {
  if (typeof stored !== "string" || !stored) return undefined;
  const cut = stored.indexOf("/");
  if (cut > 0) return { providerId: stored.slice(0, cut), modelId: stored.slice(cut + 1) };
  const found = models.find((model) => model.modelId === stored);
  return found ? { providerId: found.providerId, modelId: found.modelId } : undefined;
}

export const HOME_INSIGHTS_DEFAULT_PROMPT = "什么任务没做完，什么是必须要知道的，遗漏了什么，你可以试试做什么";

/** An edited prompt as written: trimmed, and null (the engine's default) when empty. */
export const promptOrNull = (text: string) => text.trim() || null;
