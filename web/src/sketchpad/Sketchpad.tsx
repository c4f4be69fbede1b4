import { For, Show, createEffect, createSignal, on, onCleanup, onMount } from "solid-js";
import { THEME_CHANGED_EVENT } from "../boot/theme";
import { t } from "../i18n";
import type { PromptAttachment } from "../services/agent/attachments";
import { systemClock } from "../shared/clock";
import { downloadThroughLink } from "../sessions/dock/sessionCommands";
import { showToast } from "../ui/toast";
import { DEFAULT_INK, DEFAULT_PAPER, PALETTE, type Point, type Stroke, type Tool } from "./boards";
import { pageBoardStorage } from "./boardStorage";
import { type Colours, boardPng, compose, createLayer, drawStroke, replay } from "./render";
import { createSketchpadStore } from "./sketchpadStore";
import "./sketchpad.css";

const TOOLS: Tool[] = ["pen", "line", "arrow", "rect", "ellipse", "eraser", "fill"];
const SIZES = [2, 4, 8, 16];
const PREVIEW_WIDTH = 96;
// Long enough for the shell to take the file over before the link goes.
const DOWNLOAD_LINK_MS = 10_000;

function themeColours(): Colours {
  const style = getComputedStyle(document.documentElement);
  return {
    ink: style.getPropertyValue("--ma-fg").trim() || DEFAULT_INK,
    paper: style.getPropertyValue("--ma-base").trim() || DEFAULT_PAPER,
  };
}

export interface SketchpadProps {
  onClose(): void;
  /** The composer's pending-sketch slot; false when it had no room. */
  insert(attachment: PromptAttachment): boolean;
  /** False when the current model cannot see images. */
  canSeeImages?(): boolean;
}

/** The full-window drawing board, loaded on first use. */
export default function Sketchpad(props: SketchpadProps) {
  const [colours, setColours] = createSignal(themeColours());
  const [tool, setTool] = createSignal<Tool>("pen");
  const [color, setColor] = createSignal<string | null>(null);
  const [size, setSize] = createSignal(4);
  const download = downloadThroughLink(systemClock);
  const store = createSketchpadStore({
    storage: pageBoardStorage(),
    clock: systemClock,
    untitled: () => t("sketchpad.untitled"),
    preview: (board) => boardPng(board, colours(), PREVIEW_WIDTH / board.width),
    png: (board) => boardPng(board, colours()),
    insert: (attachment) => props.insert(attachment),
    download: (name, content) => download(name, content, DOWNLOAD_LINK_MS),
    toast: showToast,
    close: () => props.onClose(),
  });
  // Unmounted from outside (a standalone page opened): what is unsaved is saved on the way out.
  onCleanup(() => {
    store.dispose();
    void store.save();
  });

  const ink = () => color() ?? colours().ink;
  let container!: HTMLDivElement;
  let canvas!: HTMLCanvasElement;
  let layer = createLayer({ width: 1600, height: 1000 });
  let drawnStrokes: readonly Stroke[] = [];
  let current: Stroke | null = null;
  const [scale, setScale] = createSignal(1);

  function paint(): void {
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    const ratio = window.devicePixelRatio || 1;
    ctx.setTransform(scale() * ratio, 0, 0, scale() * ratio, 0, 0);
    let shown = layer;
    if (current) {
      // The stroke in progress goes on a copy, so the eraser's preview cuts strokes only.
      shown = createLayer(layer);
      shown.getContext("2d")?.drawImage(layer, 0, 0);
      drawStroke(shown, current, colours().paper);
    }
    compose(ctx, shown, colours());
  }

  function fit(): void {
    const board = store.board();
    const next = Math.max(
      0.05,
      Math.min((container.clientWidth - 32) / board.width, (container.clientHeight - 32) / board.height),
    );
    setScale(next);
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${board.width * next}px`;
    canvas.style.height = `${board.height * next}px`;
    canvas.width = Math.round(board.width * next * ratio);
    canvas.height = Math.round(board.height * next * ratio);
    paint();
  }

  // A stroke added on top is drawn alone; anything else (undo, another board, clear) replays all.
  createEffect(
    on(
      () => store.board().strokes,
      (strokes) => {
        // A finished save hands back the same strokes with a new preview: nothing to draw.
        if (strokes === drawnStrokes) return;
        const board = store.board();
        if (layer.width !== board.width || layer.height !== board.height) layer = createLayer(board);
        const appended =
          strokes.length === drawnStrokes.length + 1 && drawnStrokes.every((stroke, i) => strokes[i] === stroke);
        if (appended) drawStroke(layer, strokes[strokes.length - 1], colours().paper);
        else replay(layer, strokes, colours().paper);
        drawnStrokes = strokes;
        paint();
      },
    ),
  );

  function boardPoint(event: PointerEvent): Point {
    const rect = canvas.getBoundingClientRect();
    return { x: (event.clientX - rect.left) / scale(), y: (event.clientY - rect.top) / scale() };
  }

  function onPointerDown(event: PointerEvent): void {
    if (event.button !== 0) return;
    const point = boardPoint(event);
    if (tool() === "fill") {
      store.addStroke({ tool: "fill", color: ink(), width: size(), points: [point] });
      return;
    }
    canvas.setPointerCapture(event.pointerId);
    current = { tool: tool(), color: ink(), width: size(), points: [point] };
    paint();
  }
  function onPointerMove(event: PointerEvent): void {
    if (!current) return;
    const point = boardPoint(event);
    const freehand = current.tool === "pen" || current.tool === "eraser";
    current = { ...current, points: freehand ? [...current.points, point] : [current.points[0], point] };
    paint();
  }
  function onPointerUp(): void {
    if (!current) return;
    const finished = current;
    current = null;
    store.addStroke(finished);
  }
  function onPointerCancel(): void {
    current = null;
    paint();
  }

  function onKey(event: KeyboardEvent): void {
    // Undo in the name field is the field's own.
    if (event.key !== "Escape" && event.target instanceof HTMLInputElement) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (event.key === "Escape") {
      event.preventDefault();
      void store.requestClose();
    } else if (mod && key === "z" && !event.shiftKey) {
      event.preventDefault();
      store.undo();
    } else if (mod && (key === "y" || (key === "z" && event.shiftKey))) {
      event.preventDefault();
      store.redo();
    }
  }

  onMount(() => {
    const rereadTheme = () => {
      setColours(themeColours());
      replay(layer, store.board().strokes, colours().paper);
      paint();
    };
    window.addEventListener(THEME_CHANGED_EVENT, rereadTheme);
    window.addEventListener("keydown", onKey);
    const resize = new ResizeObserver(() => fit());
    resize.observe(container);
    onCleanup(() => {
      window.removeEventListener(THEME_CHANGED_EVENT, rereadTheme);
      window.removeEventListener("keydown", onKey);
      resize.disconnect();
    });
    void store.open().then(fit);
  });

  const statusText = () => {
    const state = store.saveState();
    if (state === "saving") return t("sketchpad.saving");
    if (state === "saved") return t("sketchpad.saved");
    if (state === "failed") return t("sketchpad.saveFailed");
    return "";
  };

  return (
    <div class="vask-sketchpad" role="dialog" aria-modal="true" aria-label={t("sketchpad.title")}>
      <header class="vask-sketchpad-header">
        <strong>{t("sketchpad.title")}</strong>
        <input
          class="vask-sketchpad-name"
          value={store.board().name}
          placeholder={t("sketchpad.namePlaceholder")}
          onChange={(event) => store.rename(event.currentTarget.value.trim() || store.board().name)}
        />
        <span class="vask-sketchpad-status" data-state={store.saveState()} role="status">
          {statusText()}
        </span>
        <Show when={props.canSeeImages?.() === false}>
          <span class="vask-sketchpad-warning">{t("sketchpad.visionUnsupported")}</span>
        </Show>
        <span class="vask-sketchpad-spacer" />
        <button type="button" data-action="export" onClick={() => store.export()}>
          {t("sketchpad.export")}
        </button>
        <button
          type="button"
          data-action="insert"
          class="vask-sketchpad-primary"
          disabled={!store.board().strokes.length}
          onClick={() => void store.insert()}
        >
          {t("sketchpad.insert")}
        </button>
        <button
          type="button"
          data-action="close"
          aria-label={t("common.close")}
          onClick={() => void store.requestClose()}
        >
          ×
        </button>
      </header>
      <div class="vask-sketchpad-body">
        <aside class="vask-sketchpad-history" aria-label={t("sketchpad.history")}>
          <button type="button" data-action="new" onClick={() => void store.startNew()}>
            {t("sketchpad.new")}
          </button>
          <Show when={store.boards().length} fallback={<p>{t("sketchpad.history.empty")}</p>}>
            <ul>
              <For each={store.boards()}>
                {(board) => (
                  <li classList={{ "vask-sketchpad-current": board.id === store.board().id }} data-board={board.id}>
                    <button type="button" class="vask-sketchpad-open" onClick={() => void store.switchTo(board.id)}>
                      <Show when={board.preview}>
                        <img src={board.preview} alt="" />
                      </Show>
                      <span>{board.name}</span>
                    </button>
                    <button type="button" class="vask-sketchpad-delete" onClick={() => void store.remove(board.id)}>
                      {store.deleteArmed() === board.id ? t("sketchpad.deleteConfirm") : t("sketchpad.delete")}
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </aside>
        <div class="vask-sketchpad-main">
          <div class="vask-sketchpad-tools" role="toolbar">
            <For each={TOOLS}>
              {(item) => (
                <button
                  type="button"
                  data-tool={item}
                  aria-pressed={tool() === item}
                  onClick={() => setTool(item)}
                  title={t(`sketchpad.tool.${item}`)}
                >
                  {t(`sketchpad.tool.${item}`)}
                </button>
              )}
            </For>
            <span class="vask-sketchpad-palette">
              <For each={PALETTE}>
                {(swatch) => (
                  <button
                    type="button"
                    class="vask-sketchpad-swatch"
                    data-color={swatch}
                    aria-pressed={ink() === swatch}
                    style={{ background: swatch }}
                    aria-label={swatch}
                    onClick={() => {
                      setColor(swatch);
                      if (tool() === "eraser") setTool("pen");
                    }}
                  />
                )}
              </For>
            </span>
            <label>
              {t("sketchpad.size")}
              <select value={size()} onChange={(event) => setSize(Number(event.currentTarget.value))}>
                <For each={SIZES}>{(value) => <option value={value}>{value}</option>}</For>
              </select>
            </label>
            <button type="button" data-action="undo" disabled={!store.canUndo()} onClick={() => store.undo()}>
              {t("sketchpad.undo")}
            </button>
            <button type="button" data-action="redo" disabled={!store.canRedo()} onClick={() => store.redo()}>
              {t("sketchpad.redo")}
            </button>
            <button type="button" data-action="clear" onClick={() => store.clear()}>
              {store.clearArmed() ? t("sketchpad.clearConfirm") : t("sketchpad.clear")}
            </button>
          </div>
          <div class="vask-sketchpad-stage" ref={container}>
            <canvas
              ref={canvas}
              class="vask-sketchpad-canvas"
              onPointerDown={onPointerDown}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={onPointerCancel}
            />
          </div>
        </div>
      </div>
    </div>
  );
}
