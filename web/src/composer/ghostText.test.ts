import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import {
  AUTOCOMPLETE_DEFAULTS,
  type WordSegmenter,
  autocompleteConfig,
  cleanCompletion,
  createCompletionCache,
  createGhostText,
  nextWord,
} from "./ghostText";

describe("ghost text pieces", () => {
  it("takes the auxiliary configuration's keys and the defaults for missing or unusable ones", () => {
    expect(autocompleteConfig({ autocomplete: { debounceMs: 300, maxChars: 120, minChars: "3" } })).toEqual({
      ...AUTOCOMPLETE_DEFAULTS,
      debounceMs: 300,
      maxChars: 120,
    });
    expect(autocompleteConfig(null)).toEqual(AUTOCOMPLETE_DEFAULTS);
  });

  it.each<[string, string, string, number, string]>([
    ["echo of the typed end removed", "今天天气", "天气很好。明天呢", 1, "很好。"],
    ["leading punctuation stripped", "Hello", ", world! Again.", 1, " world!"],
    ["two sentences allowed", "a", "bc! de! fg?", 2, "bc! de!"],
    ["cut at a line break", "x", "yz\nmore", 1, "yz"],
    ["fewer than two characters is none", "好", "。的", 1, ""],
  ])("cleans: %s", (_name, typed, answer, maxSentence, expected) => {
    expect(cleanCompletion(typed, answer, maxSentence)).toBe(expected);
  });

  it("answers from the cache: exact, extended along the completion, and suppressed once rejected", () => {
    const cache = createCompletionCache(2);
    cache.store("I want", " to go home");
    expect(cache.lookup("I want")).toEqual({ ghost: " to go home" });
    expect(cache.lookup("I want to g")).toEqual({ ghost: "o home" });
    expect(cache.lookup("I want a")).toBeUndefined();
    cache.reject("I want to", " go home");
    expect(cache.lookup("I want to")).toBe("suppressed");
    expect(cache.lookup("I want to go")).toBe("suppressed");
    cache.store("other", "!!");
    cache.store("third", "??");
    expect(cache.lookup("I want")).toBeUndefined(); // only the last two queries are kept
  });

  const singleCharacters: WordSegmenter = {
    segment: (text) => [...text].map((segment) => ({ segment, isWordLike: !/[\s，。]/.test(segment) })),
  };

  it.each<[string, string, WordSegmenter | null, string]>([
    ["Chinese by the platform's dictionary", "今天天气很好", new Intl.Segmenter("zh", { granularity: "word" }), "今天"],
    ["Chinese cut into characters takes a pair", "天气很好", singleCharacters, "天气"],
    ["a word and its blank", " world is big", new Intl.Segmenter("en", { granularity: "word" }), " world "],
    ["without segmentation: a long CJK run gives four", "我们今天去公园，", null, "我们今天"],
    ["without segmentation: up to punctuation", "go, then", null, "go"],
  ])("next word: %s", (_name, ghost, segmenter, expected) => {
    expect(nextWord(ghost, segmenter)).toBe(expected);
  });
});

describe("ghost text", () => {
  function setup(answer = "我正在写测试用例。然后") {
    const clock = createFakeClock();
    const complete = vi.fn(async (_user: string, _signal: AbortSignal) => answer);
    const [config] = createSignal({ ...AUTOCOMPLETE_DEFAULTS, debounceMs: 500 });
    const ghost = createRoot(() =>
      createGhostText({ clock, config, enabled: () => true, complete, context: () => "AI：你好" }),
    );
    const type = (text: string) => ghost.update({ text, caretAtEnd: true, composing: false, suppressed: false });
    return { clock, complete, ghost, type };
  }

  it("asks after the pause with the context, never for one character, and a newer keystroke cancels", async () => {
    const { clock, complete, ghost, type } = setup();
    type("我");
    await clock.advance(5_000);
    expect(complete).not.toHaveBeenCalled();

    type("我正");
    await clock.advance(400);
    type("我正在");
    await clock.advance(499);
    expect(complete).not.toHaveBeenCalled();
    await clock.advance(1);
    expect(complete).toHaveBeenCalledTimes(1);
    expect(complete.mock.calls[0][0]).toBe("对话上下文：\nAI：你好\n\n我正在输入：我正在");
    expect(ghost.ghost()).toBe("写测试用例。");

    // typing along the completion needs no new request
    type("我正在写测");
    expect(ghost.ghost()).toBe("试用例。");
    await clock.advance(1_000);
    expect(complete).toHaveBeenCalledTimes(1);
  });

  it("an answer for a text the user has typed past is dropped; composing or a caret inside shows nothing", async () => {
    const { clock, complete, ghost, type } = setup();
    let answer!: (text: string) => void;
    complete.mockImplementationOnce(() => new Promise<string>((resolve) => (answer = resolve)));
    type("hello");
    await clock.advance(500);
    type("hello w");
    expect(complete.mock.calls[0][1].aborted).toBe(true);
    answer(" world, friend");
    await clock.settle();
    expect(ghost.ghost()).toBe("");

    ghost.update({ text: "hello w", caretAtEnd: true, composing: true, suppressed: false });
    ghost.update({ text: "hello w", caretAtEnd: false, composing: false, suppressed: false });
    await clock.advance(1_000);
    expect(complete).toHaveBeenCalledTimes(1);
    expect(ghost.ghost()).toBe("");
  });
});
