import { type Accessor, createSignal } from "solid-js";
import type { SettingsStore } from "../settings/settingsStore";
import { createStoreContext } from "../shared/storeContext";
import "./display.css";

// The agent shell's text size and reduced motion, engine settings both: applied as classes on the
// document element, and the text size also stepped with Alt and the mouse wheel. The text size is
// a scale of its own over the boot's font-size preset; the two are kept apart.

export const TEXT_SIZES = ["s", "m", "l", "xl", "xxl", "xxxl"] as const;
export type TextSize = (typeof TEXT_SIZES)[number];

const TEXT_SIZE_CLASS = "tond-fontsize-";
const REDUCE_MOTION_CLASS = "tond-reduce-motion";

/** One of the six sizes; anything else is "m". */
export function readTextSize(value: unknown): TextSize {
  return TEXT_SIZES.includes(value as TextSize) ? (value as TextSize) : "m";
}

/** One size up (1) or down (-1), never past the smallest or the largest. */
export function stepTextSize(size: TextSize, direction: 1 | -1): TextSize {
  const at = TEXT_SIZES.indexOf(size) + direction;
  return TEXT_SIZES[Math.min(TEXT_SIZES.length - 1, Math.max(0, at))];
}

export interface DisplayPreferencesDeps {
  settings: Pick<SettingsStore, "getSetting" | "putSetting" | "loadSettings">;
  /** Where the classes go; the document element by default. */
  root?: HTMLElement;
  /** Where the wheel shortcut listens; the window by default. */
  target?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export interface DisplayPreferences {
  textSize: Accessor<TextSize>;
  /** Counts the user's text-size changes, for views that must measure again. */
  textSizeChanges: Accessor<number>;
  setTextSize(size: TextSize): Promise<unknown>;
  reduceMotion: Accessor<boolean>;
  setReduceMotion(flag: boolean): Promise<unknown>;
  /** Installs the wheel shortcut (once) and applies the cached settings, then the engine's; returns the cleanup. */
  initDisplayPreferences(): () => void;
}

export function createDisplayPreferences(deps: DisplayPreferencesDeps): DisplayPreferences {
  const root = () => deps.root ?? document.documentElement;
  const target = () => deps.target ?? window;
  const [textSize, setTextSizeSignal] = createSignal<TextSize>(
    readTextSize(deps.settings.getSetting("display.fontSize")),
  );
  const [reduceMotion, setReduceMotionSignal] = createSignal(deps.settings.getSetting("display.reduceMotion") === true);
  const [textSizeChanges, setTextSizeChanges] = createSignal(0);
  // A choice made before the engine's settings arrive is newer than they are.
  let userEdits = 0;

  function applyTextSize(size: TextSize): void {
    setTextSizeSignal(size);
    const classes = root().classList;
    for (const name of [...classes]) if (name.startsWith(TEXT_SIZE_CLASS)) classes.remove(name);
    classes.add(TEXT_SIZE_CLASS + size);
  }

  function applyReduceMotion(flag: boolean): void {
    setReduceMotionSignal(flag);
    root().classList.toggle(REDUCE_MOTION_CLASS, flag);
  }

  function applySettings(): void {
    applyTextSize(readTextSize(deps.settings.getSetting("display.fontSize")));
    applyReduceMotion(deps.settings.getSetting("display.reduceMotion") === true);
  }

  function setTextSize(size: TextSize): Promise<unknown> {
    userEdits += 1;
    applyTextSize(size);
    setTextSizeChanges((count) => count + 1);
    return deps.settings.putSetting("display.fontSize", size).catch(() => undefined);
  }

  function setReduceMotion(flag: boolean): Promise<unknown> {
    userEdits += 1;
    applyReduceMotion(flag);
    return deps.settings.putSetting("display.reduceMotion", flag).catch(() => undefined);
  }

  // A wheel listener that may cancel the scroll must not be passive, and it listens in the capture
  // phase so that no scrolling area under the pointer takes the wheel first.
  const onWheel = (event: Event) => {
    const wheel = event as WheelEvent;
    if (!wheel.altKey || !wheel.deltaY) return;
    wheel.preventDefault();
    void setTextSize(stepTextSize(textSize(), wheel.deltaY < 0 ? 1 : -1));
  };
  const listenerOptions = { capture: true, passive: false } as const;
  let installed = false;

  function initDisplayPreferences(): () => void {
    if (!installed) {
      installed = true;
      target().addEventListener("wheel", onWheel, listenerOptions);
    }
    applySettings();
    let live = true;
    const editsBefore = userEdits;
    void deps.settings.loadSettings().then(() => {
      if (live && userEdits === editsBefore) applySettings();
    });
    return () => {
      live = false;
      if (!installed) return;
      installed = false;
      target().removeEventListener("wheel", onWheel, listenerOptions);
    };
  }

  return { textSize, textSizeChanges, setTextSize, reduceMotion, setReduceMotion, initDisplayPreferences };
}

export const [DisplayPreferencesProvider, useDisplayPreferences] =
  createStoreContext<DisplayPreferences>("useDisplayPreferences");
