import { type FriendsPaneAction, acceptPaneAction } from "../friends/paneAction";
import { isRecord } from "../shared/json";

// The two panes' tabs. The left pane always holds the conversation; the right pane holds apps,
// blank tabs and built-in panes. Whatever storage or a caller hands in is normalised into that
// shape, so one app never has two tabs and the conversation can never be lost.

export const GROUPS_KEY = "vask_agent_split_pane_groups";

export type TabKind = "chat" | "history" | "plugin" | "blank" | "builtin";

export interface PaneTab {
  id: string;
  kind: TabKind;
  title: string;
  pluginId?: string;
  sessionId?: string;
  colorKey?: string;
  builtinId?: string;
}

export interface PaneGroup {
  tabs: PaneTab[];
  activeTabId: string;
}

export interface PaneGroups {
  left: PaneGroup;
  right: PaneGroup;
}

export const CHAT_TAB_ID = "vask-chat";
export const HISTORY_TAB_ID = "vask-history";
export const CHAT_TITLE = "Vask 对话";
export const chatTab = (): PaneTab => ({ id: CHAT_TAB_ID, kind: "chat", title: CHAT_TITLE });
export const historyTab = (): PaneTab => ({ id: HISTORY_TAB_ID, kind: "history", title: "历史记录" });

export const BUILTIN_PANES = { friends: { "zh-CN": "AI 好友", en: "AI Friends" } } as const;
export type BuiltinId = keyof typeof BUILTIN_PANES;
export const isBuiltinId = (value: unknown): value is BuiltinId =>
  typeof value === "string" && Object.hasOwn(BUILTIN_PANES, value);

export const appTabId = (appId: string) => `plugin:${appId}`;
export const builtinTabId = (id: BuiltinId) => `builtin:${id}`;

export function defaultGroups(): PaneGroups {
  return { left: { tabs: [chatTab()], activeTabId: CHAT_TAB_ID }, right: { tabs: [], activeTabId: "" } };
}

const RIGHT_KINDS = new Set<TabKind>(["plugin", "blank", "builtin"]);

function withActive(tabs: PaneTab[], activeTabId: string): PaneGroup {
  return { tabs, activeTabId: tabs.some((t) => t.id === activeTabId) ? activeTabId : (tabs[0]?.id ?? "") };
}

/** The groups after any change: one conversation tab first on the left, one tab per app, no stray kinds. */
export function normalizeGroups(groups: PaneGroups): PaneGroups {
  let left = groups.left.tabs;
  if (!left.some((t) => t.id === CHAT_TAB_ID && t.kind === "chat")) left = [chatTab(), ...left];
  const seen = new Set<string>();
  const apps = new Set<string>();
  let historyKept = false;
  const keep = (side: "left" | "right") => (tab: PaneTab) => {
    if (tab.kind === "chat" && (tab.id !== CHAT_TAB_ID || side === "right")) return false;
    if (
      tab.kind === "builtin" &&
      (side === "left" || !isBuiltinId(tab.builtinId) || tab.id !== builtinTabId(tab.builtinId))
    )
      return false;
    if (seen.has(tab.id)) return false;
    if (tab.kind === "history" && historyKept) return false;
    if (tab.kind === "plugin" && (!tab.pluginId || apps.has(tab.pluginId))) return false;
    seen.add(tab.id);
    if (tab.kind === "history") historyKept = true;
    if (tab.kind === "plugin") apps.add(tab.pluginId!);
    return true;
  };
  const leftTabs = left.filter(keep("left"));
  const rightTabs = groups.right.tabs.filter(keep("right")).filter((t) => RIGHT_KINDS.has(t.kind));
  const chatAt = leftTabs.findIndex((t) => t.id === CHAT_TAB_ID);
  const ordered = [leftTabs[chatAt], ...leftTabs.filter((_, i) => i !== chatAt)];
  return { left: withActive(ordered, groups.left.activeTabId), right: withActive(rightTabs, groups.right.activeTabId) };
}

const text = (value: unknown): value is string => typeof value === "string";

function readTab(value: unknown): PaneTab | undefined {
  if (!isRecord(value) || !text(value.id) || !text(value.title)) return undefined;
  const { id, title } = value;
  const extras = (tab: PaneTab): PaneTab => {
    if (text(value.sessionId)) tab.sessionId = value.sessionId;
    if (text(value.colorKey)) tab.colorKey = value.colorKey;
    return tab;
  };
  switch (value.kind) {
    case "builtin":
      return isBuiltinId(value.builtinId) && id === builtinTabId(value.builtinId)
        ? { id, kind: "builtin", title: value.builtinId, builtinId: value.builtinId }
        : undefined;
    case "chat":
      if (id !== CHAT_TAB_ID && !id.startsWith(`${CHAT_TAB_ID}:`)) return undefined;
      return extras({ id, kind: "chat", title: title || CHAT_TITLE });
    case "history":
      return historyTab();
    case "plugin":
      if (!text(value.pluginId)) return undefined;
      return {
        id,
        kind: "plugin",
        title,
        pluginId: value.pluginId,
        ...(text(value.sessionId) ? { sessionId: value.sessionId } : {}),
      };
    case "blank":
      return {
        id,
        kind: "blank",
        title,
        ...(text(value.pluginId) ? { pluginId: value.pluginId } : {}),
        ...(text(value.sessionId) ? { sessionId: value.sessionId } : {}),
      };
    default:
      return undefined;
  }
}

/** Every chat tab of a group folded into one conversation tab at the front. */
function foldChats(group: PaneGroup): PaneGroup {
  const chats = group.tabs.filter((t) => t.kind === "chat");
  if (chats.length === 0) return group;
  const source = chats.find((t) => t.id === group.activeTabId) ?? chats[chats.length - 1];
  const merged: PaneTab = { ...chatTab(), title: source.title || CHAT_TITLE };
  if (source.sessionId !== undefined) merged.sessionId = source.sessionId;
  if (source.colorKey !== undefined) merged.colorKey = source.colorKey;
  const chatActive = chats.some((t) => t.id === group.activeTabId);
  return {
    tabs: [merged, ...group.tabs.filter((t) => t.kind !== "chat")],
    activeTabId: chatActive ? CHAT_TAB_ID : group.activeTabId,
  };
}

function readGroup(value: unknown): PaneGroup | undefined {
  if (!isRecord(value) || !Array.isArray(value.tabs) || !text(value.activeTabId)) return undefined;
  return {
    tabs: value.tabs.map(readTab).filter((t): t is PaneTab => t !== undefined),
    activeTabId: value.activeTabId,
  };
}

/** The stored groups, or the defaults for anything unreadable. */
export function parseGroups(stored: string | undefined): PaneGroups {
  let value: unknown;
  try {
    value = stored === undefined ? undefined : JSON.parse(stored);
  } catch {
    return defaultGroups();
  }
  const left = isRecord(value) ? readGroup(value.left) : undefined;
  const right = isRecord(value) ? readGroup(value.right) : undefined;
  if (!left || !right) return defaultGroups();
  right.tabs = right.tabs.filter((t) => t.id !== CHAT_TAB_ID);
  return normalizeGroups({ left: foldChats(left), right: foldChats(right) });
}

/** The app's tab in the right group and active there, and out of the left group. */
export function withAppShown(groups: PaneGroups, appId: string): PaneGroups {
  const id = appTabId(appId);
  const has = groups.right.tabs.some((t) => t.id === id);
  const tabs = has
    ? groups.right.tabs
    : [...groups.right.tabs, { id, kind: "plugin" as const, title: appId, pluginId: appId }];
  return normalizeGroups({
    left: { ...groups.left, tabs: groups.left.tabs.filter((t) => t.id !== id && t.pluginId !== appId) },
    right: { tabs, activeTabId: id },
  });
}

export function withBuiltinShown(groups: PaneGroups, builtinId: BuiltinId): PaneGroups {
  const id = builtinTabId(builtinId);
  const has = groups.right.tabs.some((t) => t.id === id);
  const tabs = has
    ? groups.right.tabs
    : [...groups.right.tabs, { id, kind: "builtin" as const, title: builtinId, builtinId }];
  return normalizeGroups({ left: groups.left, right: { tabs, activeTabId: id } });
}

export function withoutRightTab(groups: PaneGroups, tabId: string): PaneGroups {
  return normalizeGroups({
    ...groups,
    right: { ...groups.right, tabs: groups.right.tabs.filter((t) => t.id !== tabId) },
  });
}

/** A built-in pane request as the window event carries it; anything not exactly that shape is refused. */
export const builtinPaneRequest = (detail: unknown): FriendsPaneAction | undefined =>
  acceptPaneAction(detail) ?? undefined;
