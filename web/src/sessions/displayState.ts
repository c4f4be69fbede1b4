import { createSignal } from "solid-js";
import { isRecord } from "../shared/json";
import type { StoreCore } from "./storeCore";

// How the transcript of one session is shown: verbosity, open groups and tool cards (kept in web
// storage per session), thinking and todo toggles, the draft and the scroll offset (kept while the
// store lives).

export type Verbosity = "collapsed" | "expanded";

export const VERBOSITY_KEY = "vask:agent-verbosity:";
export const GROUPS_KEY = "vask:agent-groups:";
export const TOOLCARDS_KEY = "vask:agent-toolcards:";

function readFlags(core: StoreCore, key: string): Record<string, boolean> {
  try {
    const parsed: unknown = JSON.parse(core.deps.storage.readText(key) ?? "{}");
    if (!isRecord(parsed)) return {};
    const out: Record<string, boolean> = {};
    for (const [id, value] of Object.entries(parsed)) if (typeof value === "boolean") out[id] = value;
    return out;
  } catch {
    return {};
  }
}

export function createDisplayState(core: StoreCore) {
  const { storage } = core.deps;
  const id = core.sessionId;
  const stored = storage.readText(VERBOSITY_KEY + id);
  const initial: Verbosity =
    stored === "collapsed" || stored === "expanded"
      ? stored
      : core.deps.getSetting?.("display.sessionVerbosity") === "expanded"
        ? "expanded"
        : "collapsed";
  const [verbosity, setVerbositySignal] = createSignal<Verbosity>(initial);
  const [groups, setGroups] = createSignal(readFlags(core, GROUPS_KEY + id));
  const [toolCards, setToolCards] = createSignal(readFlags(core, TOOLCARDS_KEY + id));
  const [thinkingOpen, setThinkingOpen] = createSignal<Readonly<Record<string, boolean>>>({});
  const [todoMarkersOpen, setTodoMarkersOpen] = createSignal<Readonly<Record<string, boolean>>>({});
  const [expandAllGroups, setExpandAllGroups] = createSignal(false);
  const [draft, setDraft] = createSignal("");
  const [scrollTop, setScrollTop] = createSignal<number | null>(null);

  const writeGroups = (next: Record<string, boolean>) => {
    setGroups(next);
    storage.writeText(GROUPS_KEY + id, JSON.stringify(next));
  };
  const writeToolCards = (next: Record<string, boolean>) => {
    setToolCards(next);
    storage.writeText(TOOLCARDS_KEY + id, JSON.stringify(next));
  };

  return {
    verbosity,
    /** The stored open state of a group, when the user set one. */
    groupOverride: (groupId: string): boolean | undefined => groups()[groupId],
    expandAllGroups,
    toolCardOpen: (cardId: string): boolean => toolCards()[cardId] ?? true,
    thinkingOpen: (partKey: string): boolean => thinkingOpen()[partKey] ?? false,
    todoMarkerOpen: (markerId: string): boolean => todoMarkersOpen()[markerId] ?? false,
    draft,
    scrollTop,
    setVerbosity(next: Verbosity) {
      setVerbositySignal(next);
      setExpandAllGroups(false);
      storage.writeText(VERBOSITY_KEY + id, next);
    },
    toggleGroup(groupId: string) {
      const open = !(groups()[groupId] ?? expandAllGroups());
      if (!open) setExpandAllGroups(false);
      writeGroups({ ...groups(), [groupId]: open });
    },
    expandAll() {
      setExpandAllGroups(true);
    },
    toggleToolCard(cardId: string) {
      writeToolCards({ ...toolCards(), [cardId]: !(toolCards()[cardId] ?? true) });
    },
    collapseToolCard(cardId: string) {
      writeToolCards({ ...toolCards(), [cardId]: false });
    },
    toggleThinking(partKey: string) {
      setThinkingOpen({ ...thinkingOpen(), [partKey]: !(thinkingOpen()[partKey] ?? false) });
    },
    collapseThinking(partKey: string) {
      setThinkingOpen({ ...thinkingOpen(), [partKey]: false });
    },
    toggleTodoMarker(markerId: string) {
      setTodoMarkersOpen({ ...todoMarkersOpen(), [markerId]: !(todoMarkersOpen()[markerId] ?? false) });
    },
    setDraft,
    setScrollTop,
  };
}
