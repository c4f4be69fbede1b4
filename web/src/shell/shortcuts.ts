// The keyboard shortcut catalogue: what each command is bound to on macOS and elsewhere, whether a
// key event matches a binding, and how a binding is written in tooltips and cheat sheets.

export type ShortcutPlatform = "macos" | "other";
export type ShortcutGroup = "layout" | "nav" | "session" | "app";

export interface Binding {
  key: string;
  /** Cmd on macOS, Ctrl elsewhere. */
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
}

export interface Shortcut {
  id: string;
  group: ShortcutGroup;
  titleKey: string;
  bindings: Record<ShortcutPlatform, Binding>;
}

const same = (binding: Binding): Record<ShortcutPlatform, Binding> => ({ macos: binding, other: binding });

export const SHORTCUTS: readonly Shortcut[] = [
  {
    id: "layout.toggleSidebar",
    group: "layout",
    titleKey: "shortcuts.cmd.toggleSidebar",
    bindings: same({ key: "b", mod: true }),
  },
  {
    id: "layout.toggleRightPane",
    group: "layout",
    titleKey: "shortcuts.cmd.toggleRightPane",
    bindings: same({ key: "b", mod: true, shift: true }),
  },
  {
    id: "layout.toggleFloating",
    group: "layout",
    titleKey: "shortcuts.cmd.toggleFloating",
    bindings: same({ key: "b", mod: true, shift: true, alt: true }),
  },
  {
    id: "layout.settings",
    group: "layout",
    titleKey: "shortcuts.cmd.settings",
    bindings: same({ key: ",", mod: true }),
  },
  {
    id: "layout.cheatsheet",
    group: "layout",
    titleKey: "shortcuts.cmd.cheatsheet",
    bindings: same({ key: "/", mod: true }),
  },
  {
    id: "nav.back",
    group: "nav",
    titleKey: "shortcuts.cmd.back",
    bindings: { macos: { key: "[", mod: true }, other: { key: "ArrowLeft", alt: true } },
  },
  {
    id: "nav.forward",
    group: "nav",
    titleKey: "shortcuts.cmd.forward",
    bindings: { macos: { key: "]", mod: true }, other: { key: "ArrowRight", alt: true } },
  },
  {
    id: "session.new",
    group: "session",
    titleKey: "shortcuts.cmd.newSession",
    bindings: same({ key: "n", mod: true }),
  },
  {
    id: "session.history",
    group: "session",
    titleKey: "shortcuts.cmd.history",
    bindings: same({ key: "h", mod: true, shift: true }),
  },
  { id: "session.search", group: "session", titleKey: "shortcuts.cmd.search", bindings: same({ key: "k", mod: true }) },
  {
    id: "app.marketplace",
    group: "app",
    titleKey: "shortcuts.cmd.marketplace",
    bindings: same({ key: "m", mod: true, shift: true }),
  },
];

export function shortcut(id: string): Shortcut | undefined {
  return SHORTCUTS.find((s) => s.id === id);
}

export type ShortcutKeyEvent = Pick<
  KeyboardEvent,
  "key" | "keyCode" | "shiftKey" | "altKey" | "ctrlKey" | "metaKey" | "repeat" | "isComposing"
>;

const keyOf = (key: string) => (key.length === 1 ? key.toLowerCase() : key);

export function matchesBinding(event: ShortcutKeyEvent, binding: Binding, platform: ShortcutPlatform): boolean {
  // An input method owns the keys while it composes, and a held key is not pressed again.
  if (event.isComposing || event.keyCode === 229 || event.repeat) return false;
  if (keyOf(event.key) !== keyOf(binding.key)) return false;
  if (event.shiftKey !== !!binding.shift || event.altKey !== !!binding.alt) return false;
  const [mod, other] = platform === "macos" ? [event.metaKey, event.ctrlKey] : [event.ctrlKey, event.metaKey];
  return binding.mod ? mod && !other : !mod && !other;
}

/** The catalogue entry whose binding on this platform the event presses, if any. */
export function matchShortcut(event: ShortcutKeyEvent, platform: ShortcutPlatform): Shortcut | undefined {
  return SHORTCUTS.find((s) => matchesBinding(event, s.bindings[platform], platform));
}

const ARROWS: Record<string, string> = { ArrowLeft: "←", ArrowRight: "→", ArrowUp: "↑", ArrowDown: "↓" };
const keyLabel = (key: string) => ARROWS[key] ?? (key.length === 1 ? key.toUpperCase() : key);

export function bindingLabel(binding: Binding, platform: ShortcutPlatform): string {
  if (platform === "macos")
    return `${binding.alt ? "⌥" : ""}${binding.shift ? "⇧" : ""}${binding.mod ? "⌘" : ""}${keyLabel(binding.key)}`;
  return [binding.mod && "Ctrl", binding.shift && "Shift", binding.alt && "Alt", keyLabel(binding.key)]
    .filter(Boolean)
    .join("+");
}

export function shortcutLabel(id: string, platform: ShortcutPlatform): string {
  const s = shortcut(id);
  return s ? bindingLabel(s.bindings[platform], platform) : "";
}

/** A binding as the chord app frames receive. */
export function shortcutChord(s: Shortcut, platform: ShortcutPlatform) {
  const b = s.bindings[platform];
  const mod = !!b.mod;
  return {
    id: s.id,
    key: b.key,
    meta: platform === "macos" && mod,
    ctrl: platform !== "macos" && mod,
    shift: !!b.shift,
    alt: !!b.alt,
  };
}
