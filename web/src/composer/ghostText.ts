import { type Accessor, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../shared/clock";

// Grey ghost text that finishes the user's sentence: asked of the auxiliary model after a pause in
// typing, cleaned into at most a sentence, and remembered per query so that typing along a shown
// completion (or bringing back an earlier text) costs no new request.

export interface AutocompleteConfig {
  debounceMs: number;
  maxChars: number;
  maxSentence: number;
  includeLastReply: boolean;
  contextTurns: number;
  minChars: number;
}

export const AUTOCOMPLETE_DEFAULTS: AutocompleteConfig = {
  debounceMs: 1500,
  maxChars: 800,
  maxSentence: 1,
  includeLastReply: true,
  contextTurns: 1,
  minChars: 2,
};

/** localStorage key; "false" switches ghost text off. */
export const AUTOCOMPLETE_SWITCH_KEY = "vask:agent-autocomplete";

/** The `autocomplete` part of the auxiliary configuration, each missing or unusable key at its default. */
export function autocompleteConfig(aux: unknown): AutocompleteConfig {
  const given = (aux as { autocomplete?: unknown } | null)?.autocomplete;
  const source = given && typeof given === "object" ? (given as Record<string, unknown>) : {};
  const count = (key: keyof AutocompleteConfig): number => {
    const value = source[key];
    return typeof value === "number" && Number.isFinite(value) && value >= 0
      ? Math.floor(value)
      : (AUTOCOMPLETE_DEFAULTS[key] as number);
  };
  return {
    debounceMs: count("debounceMs"),
    maxChars: count("maxChars"),
    maxSentence: Math.max(1, count("maxSentence")),
    includeLastReply:
      typeof source.includeLastReply === "boolean" ? source.includeLastReply : AUTOCOMPLETE_DEFAULTS.includeLastReply,
    contextTurns: count("contextTurns"),
    minChars: count("minChars"),
  };
}

/** The user text of the "autocomplete" task. */
export function autocompleteRequestText(typed: string, context: string, maxChars: number): string {
  const recent = maxChars > 0 ? context.slice(-maxChars) : "";
  return `${recent ? `对话上下文：\n${recent}\n\n` : ""}我正在输入：${typed}`;
}

const LEADING_PUNCTUATION = /^[，、。！？；：,.!?;:…—·]+/;
const SENTENCE_END = /[。！？!?]/;

/** The part of a model's answer worth showing after `typed`, or "" for none. */
export function cleanCompletion(typed: string, answer: string, maxSentence: number): string {
  let text = answer;
  for (let k = Math.min(typed.length, text.length); k > 0; k--) {
    if (typed.endsWith(text.slice(0, k))) {
      text = text.slice(k);
      break;
    }
  }
  text = text.replace(LEADING_PUNCTUATION, "");
  let ends = 0;
  let cut = text.length;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\n" || text[i] === "\r") {
      cut = i;
      break;
    }
    if (SENTENCE_END.test(text[i]) && ++ends >= maxSentence) {
      cut = i + 1;
      break;
    }
  }
  text = text.slice(0, cut);
  return [...text].length < 2 ? "" : text;
}

export type CacheAnswer = { ghost: string } | "suppressed" | undefined;

/** The last 32 queries and what they completed to; a rejected completion stays suppressed. */
export function createCompletionCache(limit = 32) {
  const entries = new Map<string, { completion: string; rejected: boolean }>();
  const put = (query: string, completion: string, rejected: boolean) => {
    entries.delete(query);
    entries.set(query, { completion, rejected });
    while (entries.size > limit) entries.delete(entries.keys().next().value as string);
  };
  return {
    lookup(text: string): CacheAnswer {
      const exact = entries.get(text);
      if (exact) return exact.rejected ? "suppressed" : { ghost: exact.completion };
      const newestFirst = [...entries].reverse();
      for (const [query, entry] of newestFirst) {
        if (text.length <= query.length || !text.startsWith(query)) continue;
        const typedOn = text.slice(query.length);
        if (!entry.completion.startsWith(typedOn) || entry.completion.length === typedOn.length) continue;
        return entry.rejected ? "suppressed" : { ghost: entry.completion.slice(typedOn.length) };
      }
      return undefined;
    },
    store: (query: string, completion: string) => put(query, completion, false),
    reject: (query: string, completion: string) => put(query, completion, true),
  };
}

const HAN = /^\p{Script=Han}$/u;
const isOneHan = (segment: string) => [...segment].length === 1 && HAN.test(segment);

export interface WordSegmenter {
  segment(text: string): Iterable<{ segment: string; isWordLike?: boolean }>;
}

function platformSegmenter(): WordSegmenter | null {
  try {
    return typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "word" }) : null;
  } catch {
    return null;
  }
}

/**
 * The next word of a ghost text (Alt+ArrowRight) with what leads up to it and one following blank.
 * Word segmentation that cuts Chinese into single characters gets pairs, which read as words far
 * more often than single characters do.
 */
export function nextWord(ghost: string, segmenter: WordSegmenter | null = platformSegmenter()): string {
  let taken = "";
  if (segmenter) {
    const segments = [...segmenter.segment(ghost)];
    let i = 0;
    while (i < segments.length && !segments[i].isWordLike) taken += segments[i++].segment;
    if (i < segments.length) {
      const word = segments[i++].segment;
      taken += word;
      if (isOneHan(word) && i < segments.length && segments[i].isWordLike && isOneHan(segments[i].segment))
        taken += segments[i].segment;
    }
  } else {
    const lead = /^[\s\p{P}]*/u.exec(ghost)![0];
    const run = /^[^\s\p{P}]*/u.exec(ghost.slice(lead.length))![0];
    const chars = [...run];
    const allHan = chars.length > 0 && chars.every((c) => HAN.test(c));
    taken = lead + (allHan && chars.length >= 5 ? chars.slice(0, 4).join("") : run);
  }
  const blank = /^\s/.exec(ghost.slice(taken.length));
  return blank ? taken + blank[0] : taken;
}

export interface GhostTextDeps {
  clock: Clock;
  config: Accessor<AutocompleteConfig>;
  enabled: Accessor<boolean>;
  /** Asks the "autocomplete" task; the answer's text. */
  complete(user: string, signal: AbortSignal): Promise<string>;
  /** What was said lately, for the model to continue in tune with it. */
  context(config: AutocompleteConfig): string;
  /** What to show in an empty input (the session's next-action suggestion). */
  suggestion?: Accessor<string>;
}

export interface GhostState {
  text: string;
  caretAtEnd: boolean;
  composing: boolean;
  /** A menu is open over the input. */
  suppressed: boolean;
}

export function createGhostText(deps: GhostTextDeps) {
  const cache = createCompletionCache();
  const [ghost, setGhost] = createSignal("");
  let timer: TimerHandle | undefined;
  let inFlight: AbortController | undefined;
  let shownFor = "";

  const cancel = () => {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
    inFlight?.abort();
    inFlight = undefined;
  };

  function update(state: GhostState): void {
    cancel();
    shownFor = state.text;
    if (!deps.enabled() || !state.caretAtEnd || state.composing || state.suppressed) return void setGhost("");
    if (state.text === "") return void setGhost(deps.suggestion?.() ?? "");
    const config = deps.config();
    if ([...state.text.trim()].length < Math.max(1, config.minChars)) return void setGhost("");
    const cached = cache.lookup(state.text);
    if (cached !== undefined) return void setGhost(cached === "suppressed" ? "" : cached.ghost);
    setGhost("");
    const typed = state.text;
    timer = deps.clock.setTimeout(() => {
      timer = undefined;
      const controller = new AbortController();
      inFlight = controller;
      deps
        .complete(autocompleteRequestText(typed, deps.context(config), config.maxChars), controller.signal)
        .then((answer) => {
          if (controller.signal.aborted) return;
          const completion = cleanCompletion(typed, answer, config.maxSentence);
          cache.store(typed, completion);
          if (shownFor === typed) setGhost(completion);
        })
        .catch(() => undefined)
        .finally(() => {
          if (inFlight === controller) inFlight = undefined;
        });
    }, config.debounceMs);
  }

  return {
    ghost,
    update,
    /** Escape: this completion is not wanted, now or when the same text comes back. */
    reject(): void {
      if (ghost() && shownFor) cache.reject(shownFor, ghost());
      cancel();
      setGhost("");
    },
    /** The part of the ghost that Alt+ArrowRight takes. */
    nextWord: (): string => nextWord(ghost()),
    dispose: cancel,
  };
}
