import { type JSX, Show, createEffect, createMemo, createSignal, on, onCleanup, onMount, untrack } from "solid-js";
import { t } from "../i18n";
import type { PromptAttachment } from "../services/agent/attachments";
import { AttachmentList } from "./AttachmentList";
import { MentionInput, type MentionInputHandle } from "./mentions/MentionInput";
import { MentionPickerView } from "./mentions/MentionPickers";
import { VoiceButton } from "./voice/VoiceButton";
import { createComposerAttachments } from "./composerAttachments";
import { type ComposerPrompt, type StopControl, useComposer } from "./composerStore";
import { type Draft, type DraftPlace, draftKey, loadDraft, saveDraft } from "./drafts";
import { type AutocompleteConfig, createGhostText } from "./ghostText";
import { appendHistory, createHistoryBrowser, historyKey, readHistory } from "./inputHistory";
import { type RecentTurn, polishSelection } from "./polish";
import { SlashMenu } from "./SlashMenu";
import {
  type ComposerPlace,
  type SlashAction,
  type SlashEntry,
  parseSlashAction,
  slashEntries,
  slashQuery,
  slashRows,
} from "./slash";
import { Toolkit } from "./Toolkit";
import "./composer.css";

// The text box through which the user talks to the agent, the same on the home and under a
// session: drafts, history, attachments, the slash menu, ghost text and polish live here; what a
// prompt or a slash action then does belongs to the composer's owner.

const MAX_INPUT_HEIGHT_PX = 200;

/** What the composer's owner can do to it. */
export interface ComposerApi {
  focus(): void;
  /** Empties text and attachments (and the draft). */
  reset(): void;
  /** Replaces the text, caret at the end. */
  fill(text: string): void;
  /** Adds text after what is there; false while sending or for a blank text. */
  append(text: string): boolean;
  /** Puts text at the caret (a transcription, say). */
  insertAtCaret(text: string): void;
  /** A sketch from the sketchpad; false when there is no room. */
  addSketch(attachment: PromptAttachment): boolean;
}

export interface ComposerProps {
  place: ComposerPlace;
  /** Where the draft lives; a change saves the old one and loads the new. */
  draftPlace: DraftPlace;
  /** The workspace whose input history is used. */
  historyScope: string | null | undefined;
  sending: boolean;
  /** The text and attachments a draft starts from when it is loaded (memory before storage). */
  loadDraft?(place: DraftPlace): Draft | undefined;
  onDraftChange?(draft: Draft): void;
  /**
   * Hands a prompt over; resolves true once taken (the input stays empty), false when nothing was
   * handed over (the input keeps its content). A rejection restores the content when the input is
   * still empty.
   */
  send(prompt: ComposerPrompt): Promise<boolean>;
  runAction(action: SlashAction, argument: string): void;
  /** What ghost text continues from, and the turns polish sets its tone by. */
  context?(config: AutocompleteConfig): string;
  recentTurns?(): RecentTurn[];
  suggestion?(): string;
  /** False when the session's model cannot see images: image attachments then carry a warning. */
  imagesSeen?: boolean;
  /** Whether the model a prompt goes to sees images, where that differs from `imagesSeen` (the home's). */
  modelSeesImages?: boolean;
  /** A session's stop button and its warning. */
  stop?: StopControl;
  /** The toolbar's chips (workspace, model, thinking level). */
  chips?: JSX.Element;
  ref?(api: ComposerApi): void;
}

export function appendedText(current: string, added: string): string {
  if (!current) return added;
  return current.endsWith("\n") ? `${current}\n${added}` : `${current}\n\n${added}`;
}

export function Composer(props: ComposerProps) {
  const composer = useComposer();
  const [text, setText] = createSignal("");
  const [caret, setCaret] = createSignal(0);
  const [selection, setSelection] = createSignal<[number, number]>([0, 0]);
  const [composing, setComposing] = createSignal(false);
  const [menuDismissed, setMenuDismissed] = createSignal<string | null>(null);
  const [menuForced, setMenuForced] = createSignal(false);
  const [menuExpanded, setMenuExpanded] = createSignal(false);
  const [highlight, setHighlight] = createSignal(0);
  const [polishing, setPolishing] = createSignal(false);
  let input: MentionInputHandle | undefined;
  let fileInput!: HTMLInputElement;
  let compositionTimer: unknown;

  const currentKey = () => draftKey(props.draftPlace);
  const attachments = createComposerAttachments({
    scope: () => `${currentKey()}|${composer.engineUrl()}`,
    upload: (file, signal) => composer.client.uploadPromptAttachment(file, signal),
    toast: (message, level) => composer.toast(message, level),
    changed: () => saveNow(),
  });
  onCleanup(() => attachments.dispose());
  // Files on their way to an engine that went away would never arrive.
  onCleanup(composer.onEngineAddressChange(() => attachments.cancel()));

  const pickers = composer.mentionPickers?.(() => input);

  const history = createHistoryBrowser(() =>
    readHistory(composer.storage, historyKey(composer.historyScope(props.historyScope))),
  );

  function saveNow(): void {
    const draft = { text: untrack(text), attachments: untrack(attachments.attachments) };
    saveDraft(composer.drafts, untrack(currentKey), draft, composer.clock.now());
    props.onDraftChange?.(draft);
  }

  function applyDraft(draft: Draft | undefined): void {
    setText(draft?.text ?? "");
    attachments.reset(draft?.attachments ?? []);
    queueMicrotask(() => moveCaret(untrack(text).length));
  }

  const readDraft = (place: DraftPlace) => props.loadDraft?.(place) ?? loadDraft(composer.drafts, draftKey(place));

  // A new place: the old draft is already saved (on every change); the home keeps what is typed
  // when the new workspace has no draft of its own.
  createEffect(
    on(
      () => currentKey(),
      (_key, previous) => {
        const draft = readDraft(props.draftPlace);
        if (previous === undefined || props.place === "session" || draft) applyDraft(draft);
        else {
          attachments.cancel();
          saveNow();
        }
        history.reset();
      },
    ),
  );

  onMount(() => {
    void composer.loadAutocompleteConfig();
    void composer.loadCommands();
  });

  // Slash menu
  const entries = createMemo(() => slashEntries(props.place, composer.commands()));
  const query = createMemo(() => {
    const before = text().slice(0, caret());
    const typed = slashQuery(before);
    if (typed !== null) return menuDismissed() === before ? null : typed;
    return menuForced() ? "" : null;
  });
  const rows = createMemo(() => {
    const q = query();
    return q === null ? [] : slashRows(entries(), q, menuExpanded());
  });
  const menuOpen = () => rows().length > 0;
  createEffect(on(query, () => setHighlight(0)));

  // Ghost text
  const ghost = createGhostText({
    clock: composer.clock,
    config: composer.autocompleteConfig,
    enabled: composer.autocompleteOn,
    complete: (user, signal) => composer.complete("autocomplete", user, signal, `composer:${props.place}`),
    context: (config) => props.context?.(config) ?? "",
    suggestion: () => props.suggestion?.() ?? "",
  });
  onCleanup(() => ghost.dispose());
  createEffect(() =>
    ghost.update({
      text: text(),
      caretAtEnd: caret() === text().length && selection()[0] === selection()[1],
      composing: composing(),
      suppressed: menuOpen() || pickers?.isOpen() === true,
    }),
  );

  // Positions are raw-text positions throughout: the input maps them to what it displays.
  function moveCaret(at: number, end = at): void {
    if (!input) return;
    input.select(at, end);
    readCaret();
  }

  function readCaret(): void {
    if (!input) return;
    const range = input.selection();
    setCaret(input.caret());
    setSelection([range.start, range.end]);
    pickers?.refresh();
  }

  function grow(): void {
    const element = input?.element();
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(MAX_INPUT_HEIGHT_PX, element.scrollHeight)}px`;
  }

  function replaceText(next: string, caretAt = next.length, caretEnd = caretAt): void {
    setText(next);
    moveCaret(caretAt, caretEnd);
    grow();
    saveNow();
  }

  function onInput(raw: string): void {
    setText(raw);
    setMenuForced(false);
    setMenuExpanded(false);
    readCaret();
    grow();
    saveNow();
  }

  function choose(entry: SlashEntry): void {
    if (entry.kind === "more") {
      setMenuExpanded(true);
      return;
    }
    const before = text().slice(0, caret());
    const after = text().slice(caret());
    setMenuForced(false);
    setMenuExpanded(false);
    if (entry.kind === "action" && entry.id !== "loop") {
      const rest = before.startsWith("/") ? after : text();
      replaceText(rest.replace(/^\s+/, ""), 0);
      runAction(entry.id, "");
      return;
    }
    const inserted = `/${entry.name} `;
    const head = slashQuery(before) !== null ? "" : before;
    replaceText(head + inserted + after, head.length + inserted.length);
    input?.focus();
  }

  function runAction(action: SlashAction, argument: string): void {
    props.runAction(action, argument);
  }

  async function send(): Promise<void> {
    if (props.sending || attachments.inProgress() > 0) return;
    const typed = text();
    const slash = parseSlashAction(typed);
    if (slash) {
      appendHistory(composer.storage, historyKey(composer.historyScope(props.historyScope)), typed);
      history.reset();
      replaceText("");
      runAction(slash.action, slash.argument);
      return;
    }
    const prompt: ComposerPrompt = { text: typed.trim(), attachments: attachments.attachments() };
    if (!prompt.text && prompt.attachments.length === 0) return;
    const restore = { text: typed, attachments: prompt.attachments };
    history.reset();
    attachments.reset([]);
    replaceText("");
    try {
      if (await props.send(prompt)) {
        appendHistory(composer.storage, historyKey(composer.historyScope(props.historyScope)), prompt.text);
        return;
      }
      refill(restore);
    } catch (error) {
      if (!untrack(text) && untrack(attachments.attachments).length === 0) refill(restore);
      const message = error instanceof Error ? error.message : String(error);
      composer.toast(`${t("session.sendFailed")}：${message}`, "error");
    }
  }

  function refill(draft: Draft): void {
    attachments.reset(draft.attachments);
    replaceText(draft.text);
  }

  function acceptGhost(part: string): void {
    if (!part) return;
    replaceText(text() + part);
  }

  function onKeyDown(event: KeyboardEvent): void {
    // An input method owns every key while it composes, the Enter that ends it included.
    if (event.isComposing || event.keyCode === 229 || composing()) return;
    // An open mention picker has the first look at every key.
    if (pickers?.keyDown(event)) return;
    const plain = !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey;
    if (menuOpen()) {
      const count = rows().length;
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setHighlight((i) => (i + (event.key === "ArrowDown" ? 1 : count - 1)) % count);
        return;
      }
      if ((event.key === "Enter" || event.key === "Tab") && plain) {
        event.preventDefault();
        choose(rows()[highlight()] ?? rows()[0]);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        setMenuForced(false);
        setMenuDismissed(text().slice(0, caret()));
        return;
      }
    }
    const shown = ghost.ghost();
    if (shown) {
      if ((event.key === "Tab" || event.key === "ArrowRight") && plain) {
        event.preventDefault();
        acceptGhost(shown);
        return;
      }
      if (event.key === "ArrowRight" && event.altKey && !event.shiftKey && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
        acceptGhost(ghost.nextWord());
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        ghost.reject();
        return;
      }
    }
    if ((event.key === "ArrowUp" || event.key === "ArrowDown") && plain) {
      const shownText = event.key === "ArrowUp" ? history.up(text()) : history.down();
      if (shownText !== undefined) {
        event.preventDefault();
        replaceText(shownText);
      }
      return;
    }
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      void send();
    }
  }

  function addFiles(files: FileList | File[] | null | undefined): void {
    if (!files || files.length === 0 || props.sending) return;
    void attachments.add(files);
  }

  async function polish(): Promise<void> {
    const [start, end] = selection();
    if (start === end || polishing()) return;
    const value = text();
    setPolishing(true);
    try {
      const polished = await polishSelection(
        {
          clock: composer.clock,
          complete: (user, signal) => composer.complete("polish", user, signal, `composer:${props.place}`),
        },
        {
          before: value.slice(0, start),
          selection: value.slice(start, end),
          after: value.slice(end),
          recent: props.recentTurns?.(),
        },
      );
      // The user may have typed on meanwhile: only the passage that was asked about is replaced.
      if (untrack(text).slice(start, end) !== value.slice(start, end)) return;
      const current = untrack(text);
      replaceText(current.slice(0, start) + polished + current.slice(end), start, start + polished.length);
    } catch {
      composer.toast(t("session.polishFailed"), "error");
    } finally {
      setPolishing(false);
    }
  }

  props.ref?.({
    focus: () => input?.focus(),
    reset() {
      history.reset();
      replaceText("");
      attachments.reset([]);
      saveNow();
    },
    fill(value) {
      replaceText(value);
      input?.focus();
    },
    append(value) {
      if (props.sending || !value.trim()) return false;
      replaceText(appendedText(text(), value));
      input?.focus();
      return true;
    },
    insertAtCaret,
    addSketch: (attachment) => attachments.addSketch(attachment, t("sketchpad.attachFull")),
  });
  onCleanup(
    composer.acceptSketches(
      (sketch) => attachments.addSketch(sketch, t("sketchpad.attachFull")),
      () => props.modelSeesImages ?? props.imagesSeen !== false,
    ),
  );

  function insertAtCaret(value: string): void {
    const [start, end] = untrack(selection);
    const current = untrack(text);
    replaceText(current.slice(0, start) + value + current.slice(end), start + value.length);
  }

  const sendBlocked = () => props.sending || attachments.inProgress() > 0;
  const hasSelection = () => selection()[0] !== selection()[1];

  return (
    <div
      class="vask-composer"
      data-place={props.place}
      onDragOver={(event) => {
        if (!event.dataTransfer) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = props.sending ? "none" : "copy";
      }}
      onDrop={(event) => {
        event.preventDefault();
        addFiles(event.dataTransfer?.files);
      }}
    >
      <Show when={menuOpen()}>
        <SlashMenu rows={rows()} highlight={highlight()} onChoose={choose} onHover={setHighlight} />
      </Show>
      <AttachmentList
        attachments={attachments.attachments()}
        inProgress={attachments.inProgress()}
        imagesSeen={props.imagesSeen !== false}
        onRemove={(index) => {
          attachments.remove(index);
          saveNow();
        }}
      />
      <div class="vask-composer-field">
        <Show when={pickers}>{(open) => <MentionPickerView pickers={open()} />}</Show>
        <MentionInput
          class="vask-composer-input"
          value={text()}
          placeholder={t("composer.placeholder")}
          clock={composer.clock}
          ref={(handle) => (input = handle)}
          onInput={onInput}
          onCaret={readCaret}
          onBlur={() => {
            pickers?.close();
            setMenuForced(false);
          }}
          onKeyDown={onKeyDown}
          onCompositionChange={(active) => {
            composer.clock.clearTimeout(compositionTimer);
            // Some engines send the Enter that ends a composition after compositionend.
            if (active) setComposing(true);
            else compositionTimer = composer.clock.setTimeout(() => setComposing(false), 0);
          }}
          onPaste={(event) => {
            const files = event.clipboardData?.files;
            if (files && files.length > 0) {
              event.preventDefault();
              addFiles(files);
            }
          }}
          trailing={<span class="vask-composer-ghost">{ghost.ghost()}</span>}
          isAppInstalled={composer.isAppInstalled}
          onOpenApp={(_appId, href) => composer.openAppLink(href)}
        />
      </div>
      <Show when={ghost.ghost() && text()}>
        <div class="vask-composer-hint">
          {t("session.autocompleteHint")} · {t("session.autocompleteHintWord")}
        </div>
      </Show>
      <Show when={props.stop?.warning()}>
        <div class="vask-composer-warning" role="status">
          {props.stop?.warning()}
        </div>
      </Show>
      <div class="vask-composer-toolbar">
        <Toolkit
          place={props.place}
          onAttach={() => fileInput.click()}
          onTemplates={() => {
            setMenuDismissed(null);
            setMenuForced(true);
            input?.focus();
          }}
        />
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          onChange={(event) => {
            addFiles(Array.from(event.currentTarget.files ?? []));
            event.currentTarget.value = "";
          }}
        />
        <div class="vask-composer-chips">{props.chips}</div>
        <VoiceButton onText={(spoken) => insertAtCaret(spoken)} disabled={props.sending} />
        <Show when={hasSelection()}>
          <button
            type="button"
            class="vask-composer-polish"
            title={polishing() ? t("session.polishBusy") : t("session.polishTip")}
            aria-label={polishing() ? t("session.polishBusy") : t("session.polishTip")}
            disabled={polishing()}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => void polish()}
          >
            ✦
          </button>
        </Show>
        <Show when={props.stop?.shown()}>
          <button
            type="button"
            class="vask-composer-stop"
            title={t("session.stopTip")}
            onClick={() => props.stop?.stop()}
          >
            {t("session.stop")}
          </button>
        </Show>
        <button
          type="button"
          class="vask-composer-send"
          disabled={sendBlocked()}
          title={attachments.inProgress() > 0 ? t("home.attachUploading") : undefined}
          onClick={() => void send()}
        >
          {props.sending ? t("home.sending") : t("home.send")}
        </button>
      </div>
    </div>
  );
}
