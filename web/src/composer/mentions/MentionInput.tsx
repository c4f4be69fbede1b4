import { For, type JSX, createEffect, createMemo, createSignal, onCleanup, onMount } from "solid-js";
import { type Clock, systemClock } from "../../shared/clock";
import {
  type Mention,
  type MentionMap,
  type RawEdit,
  applyDisplayInput,
  displayToRaw,
  mapMentions,
  rawSelection,
  rawToDisplay,
  removeMentionByKey,
  replaceRaw,
} from "./mentionMap";
import "./mentions.css";
import { APP_ACTIONS_EVENT } from "../../market/favorites/appActionsMenu";

// The composer's text box. It holds the raw text the owner gives it and shows the display text, in
// which mentions read as names; an overlay on top draws the text again with friend mentions in
// the accent colour and app mentions as links. The owner sees raw text and raw positions only.

export const RIPPLE_MS = 540;
export const RIPPLE_REDUCED_MS = 160;
const MAX_RIPPLES = 8;

export interface MentionInputHandle {
  /** The raw text. */
  raw(): string;
  /** The raw caret (the selection's end). */
  caret(): number;
  /** The raw selection; a selection inside a mention takes the whole mention. */
  selection(): { start: number; end: number };
  /** Replaces a raw range and puts the caret after the new text. */
  replace(start: number, end: number, text: string): void;
  /** Inserts raw text over the selection. */
  insertAtCaret(text: string): void;
  /** Selects a raw range (the caret when `end` is left out). */
  select(start: number, end?: number): void;
  focus(): void;
  element(): HTMLTextAreaElement | undefined;
}

export interface MentionInputProps {
  /** The raw text: the owner keeps it and hands every change back through `onInput`. */
  value: string;
  onInput(raw: string, caret: number): void;
  /** Runs before the input's own keys; preventing the default keeps the input from acting. */
  onKeyDown?(event: KeyboardEvent): void;
  /** The raw caret moved (typing, clicking, arrows). */
  onCaret?(caret: number): void;
  onFocus?(event: FocusEvent): void;
  onBlur?(event: FocusEvent): void;
  onPaste?(event: ClipboardEvent): void;
  onCompositionChange?(composing: boolean): void;
  ref?(handle: MentionInputHandle): void;
  placeholder?: string;
  disabled?: boolean;
  class?: string;
  /** Drawn in the overlay right after the text (ghost text). */
  trailing?: JSX.Element;
  isAppInstalled?(appId: string): boolean;
  /** An app mention was clicked. */
  onOpenApp?(appId: string, href: string): void;
  reducedMotion?(): boolean;
  clock?: Clock;
  ariaLabel?: string;
}

interface Ripple {
  id: number;
  x: number;
  y: number;
}

export function MentionInput(props: MentionInputProps) {
  let textarea: HTMLTextAreaElement | undefined;
  let overlay: HTMLDivElement | undefined;
  const clock = () => props.clock ?? systemClock;
  const map = createMemo<MentionMap>(() => mapMentions(props.value));
  let composing = false;
  let beforeComposition: MentionMap | undefined;
  const [ripples, setRipples] = createSignal<Map<number, Ripple[]>>(new Map());
  let rippleCount = 0;
  let nextRipple = 1;

  /** Puts the display text and a raw selection into the textarea, unless an input method is busy. */
  function show(start?: number, end?: number): void {
    if (!textarea || composing) return;
    const m = map();
    if (textarea.value !== m.display) textarea.value = m.display;
    if (start !== undefined) {
      const from = rawToDisplay(m, start, "start");
      const to = rawToDisplay(m, end ?? start, "end");
      textarea.setSelectionRange(from, Math.max(from, to));
    }
    syncScroll();
  }

  function commit(edit: RawEdit): void {
    props.onInput(edit.raw, edit.caret);
    // The owner may have refused or changed the text: show whatever it holds now.
    show(Math.min(edit.caret, props.value.length));
    props.onCaret?.(caret());
  }

  const caret = () => (textarea ? displayToRaw(map(), textarea.selectionEnd, "end") : props.value.length);
  const selection = () => {
    if (!textarea) return { start: props.value.length, end: props.value.length };
    const s = rawSelection(map(), textarea.selectionStart, textarea.selectionEnd);
    return { start: s.start, end: s.end };
  };

  const handle: MentionInputHandle = {
    raw: () => props.value,
    caret,
    selection,
    replace: (start, end, text) => commit(replaceRaw(props.value, start, end, text)),
    insertAtCaret: (text) => {
      const s = selection();
      commit(replaceRaw(props.value, s.start, s.end, text));
    },
    select: (start, end) => show(start, end ?? start),
    focus: () => textarea?.focus(),
    element: () => textarea,
  };

  function onInput(event: InputEvent): void {
    if (!textarea || composing || event.isComposing) return;
    applyTextarea(map());
  }

  function applyTextarea(from: MentionMap): void {
    if (!textarea || textarea.value === from.display) return;
    commit(applyDisplayInput(from, textarea.value, textarea.selectionEnd));
  }

  function onKeyDown(event: KeyboardEvent): void {
    props.onKeyDown?.(event);
    if (event.defaultPrevented || !textarea || composing || event.isComposing) return;
    if (event.key !== "Backspace" && event.key !== "Delete") return;
    if (event.altKey || event.ctrlKey || event.metaKey || textarea.selectionStart !== textarea.selectionEnd) return;
    const edit = removeMentionByKey(map(), textarea.selectionStart, event.key);
    if (!edit) return;
    event.preventDefault();
    commit(edit);
  }

  function onClipboard(event: ClipboardEvent, cut: boolean): void {
    if (!textarea || map().mentions.length === 0 || !event.clipboardData) return;
    if (textarea.selectionStart === textarea.selectionEnd) return;
    const s = rawSelection(map(), textarea.selectionStart, textarea.selectionEnd);
    event.preventDefault();
    event.clipboardData.setData("text/plain", s.text);
    if (cut) commit(replaceRaw(props.value, s.start, s.end, ""));
  }

  function syncScroll(): void {
    if (overlay && textarea) {
      overlay.scrollTop = textarea.scrollTop;
      overlay.scrollLeft = textarea.scrollLeft;
    }
  }

  /** The overlay must wrap exactly like the textarea: it takes the textarea's box and typography. */
  function copyTypography(): void {
    if (!textarea || !overlay) return;
    const style = getComputedStyle(textarea);
    for (const name of TYPOGRAPHY) overlay.style.setProperty(name, style.getPropertyValue(name));
    // A scrollbar narrows the textarea's text but not the overlay's: pad it by the same width.
    const borders = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
    const scrollbar = Math.max(0, textarea.offsetWidth - textarea.clientWidth - (borders || 0));
    if (scrollbar > 0) overlay.style.paddingRight = `calc(${style.paddingRight} + ${scrollbar}px)`;
    overlay.style.setProperty("--vask-mention-fg", style.getPropertyValue("color"));
  }

  function ripple(mention: Mention, event: MouseEvent): void {
    if (rippleCount >= MAX_RIPPLES) return;
    const target = event.currentTarget as HTMLElement;
    const box = target.getBoundingClientRect();
    const item = { id: nextRipple++, x: event.clientX - box.left, y: event.clientY - box.top };
    rippleCount += 1;
    const key = mention.rawStart;
    setRipples((all) => new Map(all).set(key, [...(all.get(key) ?? []), item]));
    const duration = props.reducedMotion?.() ? RIPPLE_REDUCED_MS : RIPPLE_MS;
    clock().setTimeout(() => {
      rippleCount -= 1;
      setRipples((all) => {
        const next = new Map(all);
        const left = (next.get(key) ?? []).filter((r) => r.id !== item.id);
        if (left.length) next.set(key, left);
        else next.delete(key);
        return next;
      });
    }, duration);
  }

  function openApp(mention: Mention, event: MouseEvent): void {
    if (event.button !== 0) return;
    event.preventDefault();
    ripple(mention, event);
    props.onOpenApp?.(mention.appId ?? "", mention.href);
  }

  function appActions(mention: Mention, event: MouseEvent): void {
    event.preventDefault();
    window.dispatchEvent(
      new CustomEvent(APP_ACTIONS_EVENT, {
        detail: { id: mention.appId, x: event.clientX, y: event.clientY, href: mention.href },
      }),
    );
  }

  /** The display text cut at the mentions, for the overlay. */
  const pieces = createMemo(() => {
    const m = map();
    const out: Array<{ text: string; mention?: Mention }> = [];
    let at = 0;
    for (const mention of m.mentions) {
      if (mention.displayStart > at) out.push({ text: m.display.slice(at, mention.displayStart) });
      out.push({ text: mention.display, mention });
      at = mention.displayEnd;
    }
    out.push({ text: m.display.slice(at) });
    return out;
  });

  onMount(() => {
    show();
    copyTypography();
    if (typeof ResizeObserver !== "undefined" && textarea) {
      const observer = new ResizeObserver(() => {
        copyTypography();
        syncScroll();
      });
      observer.observe(textarea);
      onCleanup(() => observer.disconnect());
    }
    props.ref?.(handle);
  });

  // A value the owner changes from outside (a draft, a history entry) reaches the textarea here.
  createEffect(() => {
    const display = map().display;
    if (textarea && !composing && textarea.value !== display) {
      textarea.value = display;
      textarea.setSelectionRange(display.length, display.length);
      syncScroll();
    }
  });

  return (
    <div class={`vask-mention-input ${props.class ?? ""}`} classList={{ "has-mentions": map().mentions.length > 0 }}>
      <textarea
        ref={textarea}
        class="vask-mention-input__text"
        placeholder={props.placeholder}
        disabled={props.disabled}
        aria-label={props.ariaLabel ?? props.placeholder}
        spellcheck={false}
        onInput={onInput}
        onKeyDown={onKeyDown}
        onKeyUp={() => props.onCaret?.(caret())}
        onClick={() => props.onCaret?.(caret())}
        onSelect={() => props.onCaret?.(caret())}
        onScroll={syncScroll}
        onFocus={(e) => props.onFocus?.(e)}
        onBlur={(e) => props.onBlur?.(e)}
        onPaste={(e) => props.onPaste?.(e)}
        onCopy={(e) => onClipboard(e, false)}
        onCut={(e) => onClipboard(e, true)}
        onCompositionStart={() => {
          composing = true;
          beforeComposition = map();
          props.onCompositionChange?.(true);
        }}
        onCompositionEnd={() => {
          composing = false;
          props.onCompositionChange?.(false);
          applyTextarea(beforeComposition ?? map());
          beforeComposition = undefined;
        }}
      />
      <div ref={overlay} class="vask-mention-input__overlay" aria-hidden="true">
        <For each={pieces()}>
          {(piece) =>
            piece.mention?.kind === "app" ? (
              <span
                class="vask-mention vask-mention--app"
                classList={{ "is-muted": !props.isAppInstalled?.(piece.mention.appId ?? "") }}
                data-vask-app={piece.mention.appId}
                data-vask-link={piece.mention.href}
                onMouseDown={(e) => e.preventDefault()}
                onClick={(e) => openApp(piece.mention!, e)}
                onContextMenu={(e) => appActions(piece.mention!, e)}
              >
                {piece.text}
                <For each={ripples().get(piece.mention.rawStart) ?? []}>
                  {(r) => (
                    <span
                      class="vask-mention__ripple"
                      classList={{ "is-reduced": !!props.reducedMotion?.() }}
                      style={{ left: `${r.x}px`, top: `${r.y}px` }}
                    />
                  )}
                </For>
              </span>
            ) : piece.mention ? (
              <span class="vask-mention vask-mention--friend">{piece.text}</span>
            ) : (
              piece.text
            )
          }
        </For>
        {props.trailing}
        {"\u200b"}
      </div>
    </div>
  );
}

const TYPOGRAPHY = [
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "tab-size",
  "text-indent",
  "text-transform",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "border-top-width",
  "border-right-width",
  "border-bottom-width",
  "border-left-width",
  "box-sizing",
];
