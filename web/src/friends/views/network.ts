import { friendTextOf } from "../friendTexts";

const MODES = new Set(["local", "direct", "connecting", "fallback"]);

/** The short text and the hint of a device's connection mode. */
export function networkBadge(mode: string): { text: string; hint: string; mode: string } {
  const known = MODES.has(mode) ? mode : "unknown";
  const name = known[0].toUpperCase() + known.slice(1);
  return {
    text: friendTextOf(`friends.network${name}Short`),
    hint: friendTextOf(`friends.network${name}Hint`),
    mode: known,
  };
}
