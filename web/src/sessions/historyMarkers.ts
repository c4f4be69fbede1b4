import { isRecord } from "../shared/json";
import { deepEqual } from "./messages";
import type { StoreCore } from "./storeCore";
import type { Json, Marker } from "./types";

// Timeline entries that are not messages, as history pages carry them: compactions, model and mode
// changes, notices, injected rules, branch summaries and parts the engine could not describe. Each
// takes its kind's prefix and the engine's id, so a page read twice gives the same markers.

export const HISTORY_PREFIXES = ["mch_", "mme_", "mno_", "mtt_", "mbr_", "mfb_"] as const;

const META_KINDS = new Set(["model", "thinking_level", "service_tier", "mode"]);
const SAME_META_WINDOW_MS = 2_000;

export function isHistoryMarker(id: string): boolean {
  return HISTORY_PREFIXES.some((prefix) => id.startsWith(prefix));
}

const textOf = (value: unknown) => (typeof value === "string" ? value : undefined);
const timeOf = (raw: Json): number => {
  for (const key of ["ts", "timestamp", "createdAt", "at"]) {
    const value = raw[key];
    if (typeof value === "number" && Number.isFinite(value)) return value;
  }
  return 0;
};

/** Whether a model, thinking-level, service-tier or mode change becomes a marker. */
export function metaMakesMarker(raw: Json): boolean {
  const kind = raw.kind ?? raw.metaKind;
  if (!META_KINDS.has(kind as string)) return false;
  if (kind === "service_tier" || kind === "mode") return typeof raw.value === "string" && raw.value !== "";
  if (kind === "model") {
    // Only changes made in this interface: elsewhere the model shows in the session's header.
    const ts = raw.ts;
    return (
      raw.source === "session-ui" &&
      typeof raw.id === "string" &&
      raw.id !== "" &&
      typeof ts === "number" &&
      Number.isFinite(ts) &&
      ts > 0 &&
      typeof raw.thinkingLevel === "string" &&
      raw.thinkingLevel !== ""
    );
  }
  return false;
}

export function metaMarker(id: string, raw: Json, ts: number): Marker {
  const marker: Marker = { id, kind: "meta", ts, metaKind: (raw.kind ?? raw.metaKind) as string, value: raw.value };
  if (raw.source !== undefined) marker.source = raw.source;
  if (raw.thinkingLevel !== undefined) marker.thinkingLevel = raw.thinkingLevel;
  return marker;
}

/** A history meta entry that only repeats one already shown (from elsewhere, within two seconds). */
function repeatsShownMeta(core: StoreCore, marker: Marker): boolean {
  for (const shown of core.markers.values()) {
    if (shown.kind !== "meta" || shown.id === marker.id || shown.source === "session-ui") continue;
    if (
      shown.metaKind === marker.metaKind &&
      shown.value === marker.value &&
      Math.abs(shown.ts - marker.ts) <= SAME_META_WINDOW_MS
    )
      return true;
  }
  return false;
}

function entries(value: unknown): Json[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

/** The history markers a page carries. */
export function pageMarkers(core: StoreCore, page: Json): Marker[] {
  const out: Marker[] = [];
  const id = (raw: Json) => textOf(raw.id) ?? textOf(raw.messageId);
  for (const raw of entries(page.compactions)) {
    const key = id(raw);
    if (!key) continue;
    out.push({
      id: `mch_${key}`,
      kind: "compaction",
      ts: timeOf(raw),
      reason: textOf(raw.reason) ?? "manual",
      shortSummary: raw.shortSummary,
      summary: raw.summary,
      tokensBefore: raw.tokensBefore,
      tokensAfter: raw.tokensAfter,
    });
  }
  for (const raw of entries(page.meta)) {
    const key = id(raw);
    if (!key || !metaMakesMarker(raw)) continue;
    const marker = metaMarker(`mme_${key}`, raw, timeOf(raw));
    if (!repeatsShownMeta(core, marker)) out.push(marker);
  }
  for (const raw of entries(page.notices)) {
    const key = id(raw);
    const customType = textOf(raw.customType) ?? "custom";
    if (!key || customType.startsWith("irc")) continue;
    out.push({
      id: `mno_${key}`,
      kind: "notice",
      ts: timeOf(raw),
      customType,
      content: raw.content,
      attribution: raw.attribution,
      details: raw.details,
    });
  }
  for (const raw of entries(page.ttsr)) {
    const key = id(raw);
    if (key) out.push({ id: `mtt_${key}`, kind: "ttsr", ts: timeOf(raw), rules: raw.rules });
  }
  for (const raw of entries(page.branchSummaries)) {
    const key = id(raw);
    if (key)
      out.push({
        id: `mbr_${key}`,
        kind: "branch",
        ts: timeOf(raw),
        summary: raw.summary,
        fromId: raw.fromId,
        fromMessageId: raw.fromMessageId,
        details: raw.details,
      });
  }
  for (const raw of entries(page.fallbacks)) {
    const key = id(raw);
    if (key) out.push({ id: `mfb_${key}`, kind: "fallback", ts: timeOf(raw), label: raw.label, data: raw.data });
  }
  return out;
}

/**
 * Replaces the history markers of the span a page covers (from `since` on; all of them when the
 * page reaches the session's start) with the page's, leaving other markers where they are.
 */
export function replaceHistoryMarkers(core: StoreCore, page: Json, since: number | undefined): void {
  const fresh = pageMarkers(core, page);
  const keep = new Set(fresh.map((m) => m.id));
  for (const id of [...core.markerOrder]) {
    if (!isHistoryMarker(id) || keep.has(id)) continue;
    if (since === undefined || core.markers.get(id)!.ts >= since) core.dropMarker(id);
  }
  for (const marker of fresh) mergeMarker(core, marker);
}

/** Adds a page's markers without removing any (older pages, messages after an id). */
export function addHistoryMarkers(core: StoreCore, page: Json): void {
  for (const marker of pageMarkers(core, page)) mergeMarker(core, marker);
}

function mergeMarker(core: StoreCore, marker: Marker): void {
  const shown = core.markers.get(marker.id);
  if (shown && deepEqual(shown, marker)) return;
  core.putMarker(marker);
}
