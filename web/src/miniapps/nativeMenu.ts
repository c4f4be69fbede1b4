// App context menus shown by the shell. Every limit is checked before anything native is made:
// the shell builds the menu from the app's untrusted description.

export const MAX_MENU_DEPTH = 2;
export const MAX_MENU_LEVEL_ITEMS = 210;
export const MAX_MENU_ITEMS = 450;
const MAX_TITLE = 160;
const ACTION_KEY = /^[\w-]{1,100}$/;

export type MenuItem =
  | { separator: true }
  | { text: string; enabled: boolean; items: MenuItem[] }
  | { text: string; enabled: boolean; key: string; checked?: boolean };

export class MenuError extends Error {}

/** The checked menu, or a `MenuError` with "invalid_menu", "invalid_menu_title" or "invalid_menu_action". */
export function validateMenu(items: unknown): MenuItem[] {
  let total = 0;
  const keys = new Set<string>();
  const level = (list: unknown, depth: number): MenuItem[] => {
    if (!Array.isArray(list) || depth > MAX_MENU_DEPTH || list.length > MAX_MENU_LEVEL_ITEMS)
      throw new MenuError("invalid_menu");
    return list.map((raw): MenuItem => {
      total += 1;
      if (total > MAX_MENU_ITEMS || !raw || typeof raw !== "object" || Array.isArray(raw))
        throw new MenuError("invalid_menu");
      const item = raw as Record<string, unknown>;
      if (item.separator === true) return { separator: true };
      const text = item.text;
      if (typeof text !== "string" || !text.trim() || text.length > MAX_TITLE)
        throw new MenuError("invalid_menu_title");
      const enabled = item.enabled !== false;
      if (item.items !== undefined) return { text, enabled, items: level(item.items, depth + 1) };
      const key = item.key;
      if (typeof key !== "string" || !ACTION_KEY.test(key) || keys.has(key)) throw new MenuError("invalid_menu_action");
      keys.add(key);
      return typeof item.checked === "boolean" ? { text, enabled, key, checked: item.checked } : { text, enabled, key };
    });
  };
  return level(items, 0);
}

/** What the shell's menu API is given for one item. */
export type NativeMenuItem =
  | { separator: true }
  | { id: string; text: string; enabled: boolean; items?: NativeMenuItem[]; checked?: boolean; action?: () => void };

/**
 * The shell's items: ids "vask-app-menu-<window label>-<n>" counted from 0 through the whole menu,
 * "&" doubled so no mnemonic is made of the app's text, and a choice records its key.
 */
export function toNativeMenu(items: MenuItem[], windowLabel: string, choose: (key: string) => void): NativeMenuItem[] {
  let n = 0;
  const convert = (list: MenuItem[]): NativeMenuItem[] =>
    list.map((item) => {
      if ("separator" in item) return { separator: true };
      const base = {
        id: `vask-app-menu-${windowLabel}-${n++}`,
        text: item.text.replace(/&/g, "&&"),
        enabled: item.enabled,
      };
      if ("items" in item) return { ...base, items: convert(item.items) };
      return {
        ...base,
        ...(item.checked === undefined ? {} : { checked: item.checked }),
        action: () => choose(item.key),
      };
    });
  return convert(items);
}
