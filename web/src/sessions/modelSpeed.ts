import type { TextStorage } from "../native/storage";
import type { Clock } from "../shared/clock";
import { isRecord } from "../shared/json";

// How fast each model writes, remembered across sessions: an exponential average of finished
// replies' output speed per provider and model, in web storage. Read once; every store of the
// window folds its samples into the same copy.

export const MODEL_SPEED_KEY = "vask:agent-model-speed";
const WEIGHT = 0.3;

export interface ModelSpeed {
  ema: number;
  samples: number;
  updatedAt: number;
}

export interface ModelSpeedRecord {
  get(providerId: string, modelId: string): ModelSpeed | undefined;
  /** Folds one sample (tokens per minute) into the model's average. */
  add(providerId: string, modelId: string, tokensPerMinute: number): void;
}

function valid(value: unknown): value is ModelSpeed {
  return (
    isRecord(value) &&
    typeof value.ema === "number" &&
    Number.isFinite(value.ema) &&
    value.ema > 0 &&
    typeof value.samples === "number" &&
    value.samples >= 1 &&
    typeof value.updatedAt === "number"
  );
}

export function createModelSpeedRecord(deps: { storage: TextStorage; clock: Clock }): ModelSpeedRecord {
  let cache: Record<string, ModelSpeed> | undefined;
  const read = (): Record<string, ModelSpeed> => {
    if (cache) return cache;
    cache = {};
    try {
      const parsed: unknown = JSON.parse(deps.storage.readText(MODEL_SPEED_KEY) ?? "{}");
      if (isRecord(parsed)) for (const [key, value] of Object.entries(parsed)) if (valid(value)) cache[key] = value;
    } catch {
      // a malformed record reads as empty
    }
    return cache;
  };
  return {
    get: (providerId, modelId) => read()[`${providerId}/${modelId}`],
    add(providerId, modelId, tokensPerMinute) {
      if (!(tokensPerMinute > 0) || !Number.isFinite(tokensPerMinute)) return;
      const all = read();
      const key = `${providerId}/${modelId}`;
      const before = all[key];
      all[key] = before
        ? {
            ema: before.ema * (1 - WEIGHT) + tokensPerMinute * WEIGHT,
            samples: before.samples + 1,
            updatedAt: deps.clock.now(),
          }
        : { ema: tokensPerMinute, samples: 1, updatedAt: deps.clock.now() };
      deps.storage.writeText(MODEL_SPEED_KEY, JSON.stringify(all));
    },
  };
}
