import { parseAppLink } from "../../miniapps/appLink";
import { type FriendTarget, isValidMentionLabel, parseFriendTarget, unescapeLinkText } from "./friendMention";
import { codeRanges, linkSpans } from "./markdownRanges";

// The composer keeps the raw text (what is sent, saved and searched) and shows a display text in
// which each mention reads as its name. Everything here maps between the two, so that an edit made
// on what the user sees lands in the raw text without ever cutting a mention in half.

export interface Mention {
  kind: "friend" | "app";
  rawStart: number;
  rawEnd: number;
  displayStart: number;
  displayEnd: number;
  /** What the input shows: "@" and the label for a friend, the app's name for an app. */
  display: string;
  href: string;
  friend?: FriendTarget;
  appId?: string;
}

export interface MentionMap {
  raw: string;
  display: string;
  /** In text order; they never overlap. */
  mentions: readonly Mention[];
}

export type Edge = "start" | "end";

export function mapMentions(raw: string): MentionMap {
  const mentions: Mention[] = [];
  let display = "";
  let at = 0;
  for (const link of linkSpans(raw, codeRanges(raw))) {
    let shown: string;
    let extra: Pick<Mention, "kind" | "friend" | "appId">;
    const friend = link.text.startsWith("@") ? parseFriendTarget(link.href) : undefined;
    if (friend) {
      const label = unescapeLinkText(link.text.slice(1));
      if (!isValidMentionLabel(label)) continue;
      shown = "@" + label;
      extra = { kind: "friend", friend };
    } else {
      const app = parseAppLink(link.href);
      // A nameless app link would take no room on screen, and the caret could not tell it apart.
      if (!app || link.text === "") continue;
      shown = unescapeLinkText(link.text);
      extra = { kind: "app", appId: app.appId };
    }
    display += raw.slice(at, link.start);
    const displayStart = display.length;
    display += shown;
    mentions.push({
      ...extra,
      rawStart: link.start,
      rawEnd: link.end,
      displayStart,
      displayEnd: display.length,
      display: shown,
      href: link.href,
    });
    at = link.end;
  }
  display += raw.slice(at);
  return { raw, display, mentions };
}

/** The mention whose display strictly contains `pos`. */
export function mentionInsideDisplay(map: MentionMap, pos: number): Mention | undefined {
  return map.mentions.find((m) => m.displayStart < pos && pos < m.displayEnd);
}

/**
 * A display position as a raw one. Inside a mention it goes to the mention's raw start, or to its
 * raw end for the end of a selection, so a selection never takes part of a mention.
 */
export function displayToRaw(map: MentionMap, pos: number, edge: Edge = "start"): number {
  const clamped = Math.max(0, Math.min(pos, map.display.length));
  let shift = 0;
  for (const m of map.mentions) {
    if (clamped <= m.displayStart) break;
    if (clamped < m.displayEnd) return edge === "start" ? m.rawStart : m.rawEnd;
    shift = m.rawEnd - m.displayEnd;
  }
  return clamped + shift;
}

/** A raw position as a display one; inside a mention it goes to the mention's display start or end. */
export function rawToDisplay(map: MentionMap, pos: number, edge: Edge = "start"): number {
  const clamped = Math.max(0, Math.min(pos, map.raw.length));
  let shift = 0;
  for (const m of map.mentions) {
    if (clamped <= m.rawStart) break;
    if (clamped < m.rawEnd) return edge === "start" ? m.displayStart : m.displayEnd;
    shift = m.displayEnd - m.rawEnd;
  }
  return clamped + shift;
}

export interface RawEdit {
  raw: string;
  /** Where the caret goes, as a raw position. */
  caret: number;
  /** The raw range the edit replaced, in the old raw text. */
  replaced: { start: number; end: number };
}

export function replaceRaw(raw: string, start: number, end: number, text: string): RawEdit {
  return { raw: raw.slice(0, start) + text + raw.slice(end), caret: start + text.length, replaced: { start, end } };
}

/**
 * Applies what an input event did to the display text as one replacement of the raw text: the
 * changed middle between the texts' common prefix and suffix. A middle that overlaps a mention, or
 * an insertion strictly inside one, takes the whole mention. `caret` (the display caret after the
 * event) settles where a typed character went when the texts alone cannot tell ("@" typed before
 * "@name").
 */
export function applyDisplayInput(map: MentionMap, next: string, caret?: number): RawEdit {
  const old = map.display;
  let suffix = 0;
  let prefix = 0;
  const common = (a: number, b: number) => old[a] === next[b];
  if (caret !== undefined) {
    const maxSuffix = Math.min(old.length, Math.max(0, next.length - caret));
    while (suffix < maxSuffix && common(old.length - 1 - suffix, next.length - 1 - suffix)) suffix += 1;
    const maxPrefix = Math.min(old.length, next.length) - suffix;
    while (prefix < maxPrefix && common(prefix, prefix)) prefix += 1;
  } else {
    const maxPrefix = Math.min(old.length, next.length);
    while (prefix < maxPrefix && common(prefix, prefix)) prefix += 1;
    const maxSuffix = Math.min(old.length, next.length) - prefix;
    while (suffix < maxSuffix && common(old.length - 1 - suffix, next.length - 1 - suffix)) suffix += 1;
  }
  const inserted = next.slice(prefix, next.length - suffix);
  // Mapping the ends outward is the widening: an end inside a mention moves to that mention's edge.
  return replaceRaw(
    map.raw,
    displayToRaw(map, prefix, "start"),
    displayToRaw(map, old.length - suffix, "end"),
    inserted,
  );
}

/**
 * Backspace at a mention's display end or Delete at its display start, with nothing selected,
 * removes the whole mention; undefined when the key should do what it always does.
 */
export function removeMentionByKey(map: MentionMap, caret: number, key: "Backspace" | "Delete"): RawEdit | undefined {
  const m = map.mentions.find((x) => (key === "Backspace" ? x.displayEnd === caret : x.displayStart === caret));
  return m ? replaceRaw(map.raw, m.rawStart, m.rawEnd, "") : undefined;
}

/** The raw range and text behind a display selection (whole mentions), for copy and cut. */
export function rawSelection(
  map: MentionMap,
  start: number,
  end: number,
): { start: number; end: number; text: string } {
  const rawStart = displayToRaw(map, Math.min(start, end), "start");
  const rawEnd = displayToRaw(map, Math.max(start, end), "end");
  return { start: rawStart, end: rawEnd, text: map.raw.slice(rawStart, rawEnd) };
}
