import { t } from "../../i18n";
import type { AppsTab } from "./appsRoute";

// What a card's context menu offers, by tab and by the app's state on this machine.

export type AppsMenuAction = "favorite" | "open" | "edit" | "detail" | "unpublish" | "update" | "uninstall" | "install";

export type AppsMenuItem =
  { kind: "separator" } | { kind: "item"; action: AppsMenuAction; label: string; danger?: boolean; disabled: boolean };

export interface AppsMenuFacts {
  tab: AppsTab;
  favorite: boolean;
  installed: boolean;
  openable: boolean;
  /** The version an update would bring, when there is one. */
  updateVersion?: string;
  busy: boolean;
}

export function appsMenuItems(facts: AppsMenuFacts): AppsMenuItem[] {
  const item = (action: AppsMenuAction, label: string, danger = false): AppsMenuItem => ({
    kind: "item",
    action,
    label,
    disabled: facts.busy,
    ...(danger ? { danger } : {}),
  });
  const items = [item("favorite", facts.favorite ? "取消收藏" : "收藏应用")];
  if (facts.tab === "published") {
    if (facts.openable) items.push(item("open", t("apps.action.open")));
    items.push(item("edit", t("apps.action.edit")), item("detail", t("apps.action.detail")));
    items.push({ kind: "separator" }, item("unpublish", t("apps.action.unpublish"), true));
  } else if (facts.installed) {
    if (facts.updateVersion) items.push(item("update", t("apps.mine.updateTo", { version: facts.updateVersion })));
    if (facts.openable) items.push(item("open", t("apps.action.open")));
    items.push(item("detail", t("apps.action.detail")), item("uninstall", t("apps.action.uninstall"), true));
  } else {
    items.push(item("install", t("apps.action.install")), item("detail", t("apps.action.detail")));
  }
  return items;
}
