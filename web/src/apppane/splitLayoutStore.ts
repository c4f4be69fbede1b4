import { createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import {
  type BuiltinId,
  GROUPS_KEY,
  type PaneGroups,
  normalizeGroups,
  parseGroups,
  withAppShown,
  withBuiltinShown,
} from "./paneGroups";
import {
  DEFAULT_RATIO,
  KEY_STEP,
  KEY_STEP_LARGE,
  PIXELS_KEY,
  RATIO_KEY,
  RIGHT_OPEN_KEY,
  clampWidth,
  dragRelease,
  dragState,
  formatRatio,
  isCompactWidth,
  parsePixels,
  parseRatio,
  pixelsFromRatio,
  ratioFromPixels,
  settleRatio,
  widthBounds,
} from "./paneWidth";

// The split layout's state: which panes show, how wide the conversation is, and the tabs of both
// panes. Only the tabs, the width and whether the right pane is open outlive the window; compact
// mode and a fullscreen that compact mode switched on itself are recomputed from the width.

export interface SplitLayoutDeps {
  storage: TextStorage;
  /** The conversation pane's rendered width, the last resort for the current width. */
  renderedWidth?: () => number | undefined;
  /**
   * Announces an app or built-in pane brought into view (naming the built-in pane, if it is one);
   * `keepPage` when the full page now shown asked for it beside itself, so the page stays.
   */
  onReveal?: (detail: { builtin?: BuiltinId; keepPage?: true }) => void;
}

export type ResizeKey = "ArrowLeft" | "ArrowRight" | "Home" | "End";

export function createSplitLayoutStore(deps: SplitLayoutDeps) {
  const { storage } = deps;
  const [groups, setGroupsSignal] = createSignal<PaneGroups>(parseGroups(storage.readText(GROUPS_KEY)));
  const [rightPaneOpen, setRightOpenSignal] = createSignal(storage.readText(RIGHT_OPEN_KEY) !== "false");
  const [previewFullscreen, setPreviewFullscreen] = createSignal(false);
  const [compact, setCompact] = createSignal(false);
  const [standalone, setStandaloneSignal] = createSignal(false);
  const [resizing, setResizing] = createSignal(false);
  const [appDragCollapsed, setAppDragCollapsed] = createSignal(false);
  const [agentDragCollapsed, setAgentDragCollapsed] = createSignal(false);
  const [width, setWidth] = createSignal<number | undefined>();
  const [layoutWidth, setLayoutWidth] = createSignal(0);
  let autoFullscreen = false;
  let ratio: number | undefined;
  let revealedInStandalone = false;
  let drag: { before: number; appCollapsed: boolean; agentCollapsed: boolean } | undefined;

  function setGroups(next: PaneGroups): void {
    const normal = normalizeGroups(next);
    setGroupsSignal(normal);
    storage.writeText(GROUPS_KEY, JSON.stringify(normal));
  }

  function setRightPaneOpen(open: boolean): void {
    setRightOpenSignal(open);
    storage.writeText(RIGHT_OPEN_KEY, open ? "true" : "false");
  }

  function currentWidth(): number {
    return width() ?? parsePixels(storage.readText(PIXELS_KEY)) ?? deps.renderedWidth?.() ?? 360;
  }

  function applyWidth(px: number, persist: boolean): number {
    const W = layoutWidth();
    const applied = clampWidth(px, W);
    setWidth(applied);
    if (persist) {
      storage.writeText(PIXELS_KEY, String(applied));
      if (W > 0) {
        // The share is what a later resize of the window keeps.
        ratio = ratioFromPixels(applied, W);
        storage.writeText(RATIO_KEY, formatRatio(ratio));
      }
    }
    return applied;
  }

  function endResize(): void {
    if (drag) setWidth(drag.before);
    drag = undefined;
    setResizing(false);
    setAppDragCollapsed(false);
    setAgentDragCollapsed(false);
  }

  /** Compact mode shows one pane at a time: a revealed app takes the whole layout. */
  function compactRule(): void {
    if (compact() && !previewFullscreen()) {
      setPreviewFullscreen(true);
      autoFullscreen = true;
    }
  }

  function reveal(detail: { builtin?: BuiltinId; keepPage?: true } = {}): void {
    setRightPaneOpen(true);
    deps.onReveal?.(detail);
    revealedInStandalone = standalone();
    if (!standalone()) compactRule();
  }

  return {
    groups,
    setGroups,
    rightPaneOpen,
    previewFullscreen,
    compact,
    standalone,
    resizing,
    appDragCollapsed,
    agentDragCollapsed,
    layoutWidth,
    /** The conversation pane's width as applied. */
    paneWidth: () => width() ?? pixelsFromRatio(ratio ?? DEFAULT_RATIO, layoutWidth()),
    bounds: () => widthBounds(layoutWidth()),
    currentWidth,
    resizerShown: () => rightPaneOpen() && !previewFullscreen() && !standalone() && !compact(),

    observeWidth(W: number): void {
      if (!(W > 0)) return;
      endResize();
      setLayoutWidth(W);
      if (ratio === undefined) {
        const settled = settleRatio(
          { ratio: parseRatio(storage.readText(RATIO_KEY)), pixels: parsePixels(storage.readText(PIXELS_KEY)) },
          W,
        );
        if (settled !== undefined) {
          ratio = settled;
          storage.writeText(RATIO_KEY, formatRatio(settled));
        }
      }
      const wasCompact = compact();
      setCompact(isCompactWidth(W));
      if (wasCompact && !compact() && autoFullscreen) {
        autoFullscreen = false;
        setPreviewFullscreen(false);
      }
      applyWidth(pixelsFromRatio(ratio ?? DEFAULT_RATIO, W), false);
    },

    toggleRightPane(): void {
      const open = !rightPaneOpen();
      setRightPaneOpen(open);
      if (!open) {
        setPreviewFullscreen(false);
        autoFullscreen = false;
      } else if (compact() && !standalone()) {
        setPreviewFullscreen(true);
        autoFullscreen = true;
      }
    },

    toggleFill(): void {
      if (!rightPaneOpen()) return;
      autoFullscreen = false;
      setPreviewFullscreen(!previewFullscreen());
    },

    exitFullscreen(): void {
      autoFullscreen = false;
      setPreviewFullscreen(false);
    },

    /** Back to fullscreen after an interrupted edge gesture, with the flag it had. */
    restoreFullscreen(auto: boolean): void {
      setPreviewFullscreen(true);
      autoFullscreen = auto;
    },
    autoFullscreen: () => autoFullscreen,

    showApp(appId: string): void {
      setGroups(withAppShown(groups(), appId));
      reveal();
    },

    /** `besidePage`: the full page now shown asked for the pane beside itself. */
    showBuiltin(id: BuiltinId, options: { besidePage?: boolean } = {}): void {
      setGroups(withBuiltinShown(groups(), id));
      reveal(options.besidePage ? { builtin: id, keepPage: true } : { builtin: id });
    },

    closeRightPaneWhenEmpty(): void {
      if (groups().right.tabs.length > 0) return;
      setRightPaneOpen(false);
      setPreviewFullscreen(false);
      autoFullscreen = false;
    },

    setStandalone(on: boolean): void {
      if (on) {
        endResize();
        setStandaloneSignal(true);
        return;
      }
      setStandaloneSignal(false);
      if (revealedInStandalone) {
        revealedInStandalone = false;
        compactRule();
      }
    },

    ensureAgentWidth(minWidth: unknown): void {
      if (!rightPaneOpen() || previewFullscreen() || compact() || standalone()) return;
      const current = currentWidth();
      if (typeof minWidth !== "number" || !Number.isFinite(minWidth) || minWidth <= current) return;
      const next = Math.max(current, clampWidth(minWidth, layoutWidth()));
      if (next > current) applyWidth(next, true);
    },

    resizeByKey(key: ResizeKey, shift: boolean): boolean {
      if (!rightPaneOpen() || previewFullscreen() || standalone()) return false;
      const step = shift ? KEY_STEP_LARGE : KEY_STEP;
      const { min, max } = widthBounds(layoutWidth());
      const current = currentWidth();
      const target = { ArrowLeft: current - step, ArrowRight: current + step, Home: min, End: max }[key];
      applyWidth(target, true);
      return true;
    },

    startDrag(): boolean {
      if (resizing() || standalone() || previewFullscreen() || !rightPaneOpen()) return false;
      drag = { before: currentWidth(), appCollapsed: false, agentCollapsed: false };
      setResizing(true);
      return true;
    },

    /** x: the pointer's offset into the layout less the grab offset. */
    moveDrag(x: number): void {
      if (!drag) return;
      const next = dragState(x, layoutWidth(), drag);
      drag.appCollapsed = next.appCollapsed;
      drag.agentCollapsed = next.agentCollapsed;
      setAppDragCollapsed(next.appCollapsed);
      setAgentDragCollapsed(next.agentCollapsed);
      setWidth(next.width);
    },

    endDrag(x: number, pointerX: number): void {
      if (!drag) return;
      const release = dragRelease(x, pointerX, layoutWidth(), drag);
      const before = drag.before;
      drag = undefined;
      if (release.kind === "width") applyWidth(release.width, true);
      else {
        setWidth(before);
        if (release.kind === "fullscreen") {
          setPreviewFullscreen(true);
          autoFullscreen = false;
        } else {
          setRightPaneOpen(false);
          setPreviewFullscreen(false);
        }
      }
      endResize();
    },

    /** A cancelled, blurred or lost drag: the width from before comes back. */
    cancelDrag: endResize,
  };
}

export type SplitLayoutStore = ReturnType<typeof createSplitLayoutStore>;
