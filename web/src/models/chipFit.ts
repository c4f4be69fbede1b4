import { type Accessor, createEffect, createSignal, onCleanup } from "solid-js";

// How much of the workspace and model chips a composer's toolbar can show. Levels are tried from
// the roomiest down; the first that fits beside the plus button wins, and when none does the
// workspace chip goes.

export type ChipDensity = "normal" | "tight";

export interface ChipFit {
  /** 0: the workspace's last two path segments; 1 and 2: its last segment (2 also shortens the model chip). */
  level: 0 | 1 | 2;
  density: ChipDensity;
  showWorkspace: boolean;
}

export const CHIP_FIT_LEVELS: readonly ChipFit[] = [
  { level: 0, density: "normal", showWorkspace: true },
  { level: 0, density: "tight", showWorkspace: true },
  { level: 1, density: "tight", showWorkspace: true },
  { level: 2, density: "tight", showWorkspace: true },
];

const NARROWEST: ChipFit = { level: 2, density: "tight", showWorkspace: false };

/** The plus button and its gap to the chips, in px. */
export const PLUS_BUTTON_WIDTH: Record<ChipDensity, { button: number; gap: number }> = {
  normal: { button: 32, gap: 8 },
  tight: { button: 28, gap: 4 },
};

/** The first level whose chips (`chipsWidth`) and the plus button fit into `available` px. */
export function fitChips(available: number, chipsWidth: (fit: ChipFit) => number): ChipFit {
  for (const fit of CHIP_FIT_LEVELS) {
    const plus = PLUS_BUTTON_WIDTH[fit.density];
    if (chipsWidth(fit) + plus.button + plus.gap <= available) return fit;
  }
  return NARROWEST;
}

/** The workspace chip's text: "—" without one; two last segments at level 0, else the last. */
export function workspaceChipLabel(path: string | null | undefined, level: ChipFit["level"], separator = "/"): string {
  const segments = (path ?? "").split(/[/\\]/).filter((segment) => segment !== "");
  if (segments.length === 0) return path?.trim() ? path : "—";
  return segments.slice(level === 0 ? -2 : -1).join(separator);
}

export interface ChipFitter {
  fit: Accessor<ChipFit>;
  /**
   * The ref of the element that holds the chips: the toolbar is its parent. A chip area handed to a
   * composer as a prop is made before the composer inserts it, so the parent is looked up once the
   * insertion is done; measured at once, the chip area alone would read as the toolbar and the
   * chips would shrink to their narrowest form.
   */
  chipArea(element: HTMLElement): void;
}

/**
 * The fit of a toolbar as it is resized. `chipsWidth` measures the chips at a level (hidden
 * copies of them, or text metrics); the toolbar's width comes from a ResizeObserver.
 */
export function createChipFit(chipsWidth: (fit: ChipFit) => number): ChipFitter {
  const [toolbar, setToolbar] = createSignal<HTMLElement>();
  const [width, setWidth] = createSignal(Number.POSITIVE_INFINITY);
  let observed: HTMLElement | undefined;
  let alive = true;
  const observer =
    typeof ResizeObserver === "undefined"
      ? undefined
      : new ResizeObserver((entries) => {
          for (const entry of entries) setWidth(entry.contentRect.width);
        });
  createEffect(() => {
    const element = toolbar();
    if (element === observed) return;
    if (observed) observer?.unobserve(observed);
    observed = element;
    if (element) {
      observer?.observe(element);
      setWidth(element.getBoundingClientRect().width || Number.POSITIVE_INFINITY);
    }
  });
  onCleanup(() => {
    alive = false;
    observer?.disconnect();
  });
  return {
    fit: () => fitChips(width(), chipsWidth),
    chipArea(element) {
      queueMicrotask(() => alive && setToolbar(element.parentElement ?? element));
    },
  };
}
