import { BUILT_IN_TEMPLATES } from "./templates";

// The slash menu's entries, their search and the rows shown, and the typed "/action args" form.

export type ComposerPlace = "home" | "session";

export type SlashAction = "compact" | "loop" | "branch" | "handoff" | "agents" | "plan" | "extensions";

export const SLASH_ACTIONS: readonly SlashAction[] = [
  "compact",
  "loop",
  "branch",
  "handoff",
  "agents",
  "plan",
  "extensions",
];
const HOME_ACTIONS: readonly SlashAction[] = ["extensions"];

export const isSlashAction = (name: string): name is SlashAction => (SLASH_ACTIONS as readonly string[]).includes(name);

export type SlashEntry =
  | { kind: "template"; name: string; title: string }
  | { kind: "action"; id: SlashAction; name: string }
  | { kind: "command"; name: string; description: string }
  | { kind: "more"; count: number };

export interface EngineCommand {
  name: string;
  description?: string;
  managed?: boolean;
}

export const MAX_SLASH_ROWS = 10;

/** The engine's command list as its answer gives it, unusable rows left out. */
export function readCommands(answer: unknown): EngineCommand[] {
  const list = (answer as { commands?: unknown } | null)?.commands;
  if (!Array.isArray(list)) return [];
  return list.flatMap((c) =>
    c && typeof c === "object" && typeof (c as EngineCommand).name === "string" && (c as EngineCommand).name
      ? [
          {
            name: (c as EngineCommand).name,
            description: typeof c.description === "string" ? c.description : "",
            managed: c.managed === true,
          },
        ]
      : [],
  );
}

/**
 * Everything the menu can offer in a place, in order: templates (the built-in ones, each replaced by
 * the user's own engine command of that name, then the user's other commands), the place's actions,
 * then the engine's managed commands.
 */
export function slashEntries(place: ComposerPlace, commands: readonly EngineCommand[]): SlashEntry[] {
  const own = commands.filter((c) => !c.managed && !isSlashAction(c.name));
  const ownByName = new Map(own.map((c) => [c.name, c]));
  const templates: SlashEntry[] = BUILT_IN_TEMPLATES.map((t) => {
    const replaced = ownByName.get(t.name);
    return { kind: "template", name: t.name, title: replaced?.description || t.title };
  });
  const builtIn = new Set(BUILT_IN_TEMPLATES.map((t) => t.name));
  for (const c of own)
    if (!builtIn.has(c.name)) templates.push({ kind: "template", name: c.name, title: c.description ?? "" });
  const actions: SlashEntry[] = (place === "session" ? SLASH_ACTIONS : HOME_ACTIONS).map((id) => ({
    kind: "action",
    id,
    name: id,
  }));
  const taken = new Set(templates.map((e) => (e as { name: string }).name));
  const others: SlashEntry[] = commands
    .filter(
      (c) =>
        c.managed && !taken.has(c.name) && !isSlashAction(c.name) && c.name !== "model" && !c.name.startsWith("skill:"),
    )
    .map((c) => ({ kind: "command", name: c.name, description: c.description ?? "" }));
  return [...templates, ...actions, ...others];
}

const entryName = (e: SlashEntry): string => (e.kind === "more" ? "" : e.name);

/**
 * The rows for a query: while searching the first ten matches (names that start with the query
 * first); otherwise every template and action, commands up to ten rows and a "more" row for the
 * rest, unless expanded.
 */
export function slashRows(entries: readonly SlashEntry[], query: string, expanded = false): SlashEntry[] {
  const q = query.toLowerCase();
  if (q) {
    const matches = entries.filter((e) => {
      if (e.kind === "more") return false;
      const name = entryName(e).toLowerCase();
      return name.includes(q) || (e.kind === "template" && e.title.toLowerCase().includes(q));
    });
    const first = matches.filter((e) => entryName(e).toLowerCase().startsWith(q));
    const rest = matches.filter((e) => !entryName(e).toLowerCase().startsWith(q));
    return [...first, ...rest].slice(0, MAX_SLASH_ROWS);
  }
  if (expanded) return [...entries];
  const fixed = entries.filter((e) => e.kind === "template" || e.kind === "action");
  const commands = entries.filter((e) => e.kind === "command");
  if (fixed.length + commands.length <= MAX_SLASH_ROWS) return [...fixed, ...commands];
  // The "more" row takes the tenth place.
  const shown = commands.slice(0, Math.max(0, MAX_SLASH_ROWS - fixed.length - 1));
  return [...fixed, ...shown, { kind: "more", count: commands.length - shown.length }];
}

/** The menu's query while the text before the caret is "/" and non-blank characters, else null. */
export function slashQuery(textBeforeCaret: string): string | null {
  const match = /^\/(\S*)$/.exec(textBeforeCaret);
  return match ? match[1] : null;
}

/** A text that is an action typed out ("/compact keep the plan"), with its argument. */
export function parseSlashAction(text: string): { action: SlashAction; argument: string } | null {
  const match = /^\/([a-z][a-zA-Z0-9-]*)(?:\s+([\s\S]*))?$/.exec(text.trim());
  if (!match || !isSlashAction(match[1])) return null;
  return { action: match[1], argument: (match[2] ?? "").trim() };
}
