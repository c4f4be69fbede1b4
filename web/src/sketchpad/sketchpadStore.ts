import { createSignal } from "solid-js";
import { t } from "../i18n";
import type { PromptAttachment } from "../services/agent/attachments";
import { MAX_EMBEDDED_IMAGE_BYTES } from "../services/agent/attachments";
import type { Clock, TimerHandle } from "../shared/clock";
import {
  AUTOSAVE_DELAY_MS,
  type Board,
  CONFIRM_WINDOW_MS,
  MAX_BOARDS,
  type Stroke,
  dataUrlBytes,
  newBoard,
  nextBoardName,
} from "./boards";
import type { BoardStorage } from "./boardStorage";

// One open sketchpad: the board on screen with its undo history, the saved boards, autosave, and
// the two-click rules. Drawing pixels is the view's business; the store is handed the renderings
// it needs (preview, full-size PNG) as functions.

export type SaveState = "idle" | "dirty" | "saving" | "saved" | "failed";

export interface SketchpadStoreDeps {
  storage: BoardStorage;
  clock: Clock;
  /** The untitled boards' name ("画板" / "Board"). */
  untitled(): string;
  /** A small PNG data URL of the board for the history. */
  preview(board: Board): string;
  /** The board at full size as a PNG data URL. */
  png(board: Board): string;
  /** The composer's pending-sketch slot; false when the composer had no room. */
  insert(attachment: PromptAttachment): boolean;
  download(fileName: string, content: Blob): void;
  toast(text: string, level: "warning"): void;
  close(): void;
}

const byNewest = (a: Board, b: Board) => b.updatedAt - a.updatedAt;

function pngBlob(dataUrl: string): Blob {
  const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new Blob([bytes], { type: "image/png" });
}

export function createSketchpadStore(deps: SketchpadStoreDeps) {
  const { clock, storage } = deps;
  const [boards, setBoards] = createSignal<Board[]>([]);
  const [board, setBoard] = createSignal<Board>(newBoard(nextBoardName(deps.untitled(), []), clock.now()));
  const [redoStack, setRedoStack] = createSignal<Stroke[]>([]);
  const [saveState, setSaveState] = createSignal<SaveState>("idle");
  const [clearArmed, setClearArmed] = createSignal(false);
  const [deleteArmed, setDeleteArmed] = createSignal<string | null>(null);
  const stored = new Set<string>();
  // Bumped by every change: a save that finishes after a newer change leaves the board dirty.
  let version = 0;
  let savedVersion = 0;
  let autosave: TimerHandle | undefined;
  let saving: Promise<boolean> | undefined;
  let closeRefusedAt: number | undefined;
  let clearTimer: TimerHandle | undefined;
  let deleteTimer: TimerHandle | undefined;

  const dirty = () => version !== savedVersion;

  function changed(next: Board): void {
    setBoard(next);
    version += 1;
    setSaveState("dirty");
    if (autosave !== undefined) clock.clearTimeout(autosave);
    autosave = clock.setTimeout(() => {
      autosave = undefined;
      void save();
    }, AUTOSAVE_DELAY_MS);
  }

  async function refreshHistory(): Promise<void> {
    try {
      const list = await storage.list();
      for (const item of list) stored.add(item.id);
      setBoards(list.sort(byNewest));
    } catch {
      setBoards([]);
    }
  }

  /** Keeps the newest boards; a failure here leaves the extra boards for the next save. */
  async function prune(): Promise<void> {
    const list = (await storage.list()).sort(byNewest);
    for (const extra of list.slice(MAX_BOARDS)) {
      await storage.remove(extra.id);
      stored.delete(extra.id);
    }
  }

  async function saveOnce(): Promise<boolean> {
    if (!dirty()) return true;
    if (autosave !== undefined) clock.clearTimeout(autosave);
    autosave = undefined;
    const current = board();
    const at = version;
    // A board that was never stored and holds nothing is not worth a row in the history.
    if (!stored.has(current.id) && current.strokes.length === 0) {
      savedVersion = at;
      setSaveState("idle");
      return true;
    }
    setSaveState("saving");
    const saved: Board = { ...current, preview: deps.preview(current), updatedAt: clock.now() };
    try {
      await storage.put(saved);
    } catch {
      setSaveState("failed");
      return false;
    }
    stored.add(saved.id);
    try {
      await prune();
    } catch {
      // The next save prunes again.
    }
    if (board().id === saved.id) setBoard((now) => ({ ...now, preview: saved.preview, updatedAt: saved.updatedAt }));
    if (version === at) {
      savedVersion = at;
      setSaveState("saved");
    }
    await refreshHistory();
    return true;
  }

  /** Saves a dirty board; saves never overlap. True when nothing is left unsaved. */
  async function save(): Promise<boolean> {
    while (saving) await saving;
    saving = saveOnce();
    try {
      return await saving;
    } finally {
      saving = undefined;
    }
  }

  function show(next: Board): void {
    setBoard(next);
    setRedoStack([]);
    version += 1;
    savedVersion = version;
    setSaveState("idle");
    disarm();
  }

  function freshBoard(): Board {
    const name = nextBoardName(
      deps.untitled(),
      boards().map((b) => b.name),
    );
    // Ids are the creation time; two boards made within one millisecond must not share one.
    const taken = new Set([board().id, ...boards().map((b) => b.id)]);
    let at = clock.now();
    while (taken.has(newBoard(name, at).id)) at += 1;
    return newBoard(name, at);
  }

  function disarm(): void {
    setClearArmed(false);
    setDeleteArmed(null);
    if (clearTimer !== undefined) clock.clearTimeout(clearTimer);
    if (deleteTimer !== undefined) clock.clearTimeout(deleteTimer);
    clearTimer = deleteTimer = undefined;
  }

  /**
   * Closes after the save. When it fails the board stays open with the warning, since closing
   * would lose the drawing; a second close within the confirmation window closes anyway, so a
   * store that keeps failing does not hold the user here.
   */
  async function requestClose(): Promise<boolean> {
    if (closeRefusedAt !== undefined && clock.now() - closeRefusedAt <= CONFIRM_WINDOW_MS) {
      deps.close();
      return true;
    }
    if (await save()) {
      deps.close();
      return true;
    }
    closeRefusedAt = clock.now();
    return false;
  }

  return {
    boards,
    board,
    saveState,
    clearArmed,
    deleteArmed,
    canUndo: () => board().strokes.length > 0,
    canRedo: () => redoStack().length > 0,

    /** Loads the history and shows the newest board, or a new one when there is none. */
    async open(): Promise<void> {
      await refreshHistory();
      show(boards()[0] ?? freshBoard());
    },

    addStroke(stroke: Stroke): void {
      setRedoStack([]);
      changed({ ...board(), strokes: [...board().strokes, stroke] });
    },
    undo(): void {
      const strokes = board().strokes;
      if (!strokes.length) return;
      setRedoStack((stack) => [...stack, strokes[strokes.length - 1]]);
      changed({ ...board(), strokes: strokes.slice(0, -1) });
    },
    redo(): void {
      const stack = redoStack();
      if (!stack.length) return;
      setRedoStack(stack.slice(0, -1));
      changed({ ...board(), strokes: [...board().strokes, stack[stack.length - 1]] });
    },
    rename(name: string): void {
      changed({ ...board(), name });
    },

    /** The first click arms; a second within the confirmation window empties the board. */
    clear(): void {
      if (!clearArmed()) {
        disarm();
        setClearArmed(true);
        clearTimer = clock.setTimeout(() => setClearArmed(false), CONFIRM_WINDOW_MS);
        return;
      }
      disarm();
      setRedoStack([]);
      changed({ ...board(), strokes: [] });
    },

    /** Two clicks as with clearing; deleting the open board opens the next newest or a new one. */
    async remove(id: string): Promise<void> {
      if (deleteArmed() !== id) {
        disarm();
        setDeleteArmed(id);
        deleteTimer = clock.setTimeout(() => setDeleteArmed(null), CONFIRM_WINDOW_MS);
        return;
      }
      disarm();
      const open = board().id === id;
      if (open && autosave !== undefined) clock.clearTimeout(autosave);
      try {
        await storage.remove(id);
        stored.delete(id);
      } catch {
        // The board stays in the history that is read back below.
      }
      await refreshHistory();
      if (open) show(boards().find((b) => b.id !== id) ?? freshBoard());
    },

    /** Switching waits for the save; a board whose save failed stays on screen. */
    async switchTo(id: string): Promise<void> {
      if (board().id === id || !(await save())) return;
      const target = boards().find((b) => b.id === id) ?? (await storage.get(id).catch(() => undefined));
      if (target) show(target);
    },
    async startNew(): Promise<void> {
      if (!(await save())) return;
      show(freshBoard());
    },

    save,

    requestClose,

    /** Hands the board to the composer as a PNG and closes; false when it stayed open. */
    async insert(): Promise<boolean> {
      const current = board();
      if (!current.strokes.length) return false;
      const url = deps.png(current);
      const size = dataUrlBytes(url);
      if (size > MAX_EMBEDDED_IMAGE_BYTES) {
        deps.toast(t("home.attachTooLarge"), "warning");
        return false;
      }
      if (!deps.insert({ mime: "image/png", name: `${current.name}.png`, url, size })) return false;
      closeRefusedAt = undefined;
      return requestClose();
    },

    export(): void {
      const current = board();
      deps.download(`${current.name}.png`, pngBlob(deps.png(current)));
    },

    dispose(): void {
      if (autosave !== undefined) clock.clearTimeout(autosave);
      disarm();
    },
  };
}

export type SketchpadStore = ReturnType<typeof createSketchpadStore>;
