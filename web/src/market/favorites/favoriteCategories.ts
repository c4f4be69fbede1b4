import type { MarketEntry } from "../../services/daemon/extTypes";

// The favourites dialog's category chips. A category is a handful of words looked for anywhere in
// what an app says about itself; an app may sit in several.

export const FAVORITE_CATEGORIES = ["全部", "效率", "工具", "创意", "AI Agent"] as const;
export type FavoriteCategory = (typeof FAVORITE_CATEGORIES)[number];

const WORDS: Record<Exclude<FavoriteCategory, "全部">, string[]> = {
  效率: ["效率", "办公", "笔记", "待办", "note", "task", "office", "productivity"],
  工具: ["工具", "系统", "tool", "util", "log"],
  创意: ["创意", "设计", "图", "视频", "音", "art", "image", "video", "music", "design"],
  "AI Agent": ["agent", "ai", "智能体", "助手"],
};

/** Name, id, description and tags, lower-cased: what the categories and the search look in. */
export function favoriteSearchText(entry: Pick<MarketEntry, "id" | "name" | "description" | "tags">): string {
  const tags = Array.isArray(entry.tags) ? entry.tags.filter((tag) => typeof tag === "string") : [];
  return [entry.name, entry.id, entry.description ?? "", ...tags].join(" ").toLowerCase();
}

export function inFavoriteCategory(searchText: string, category: FavoriteCategory): boolean {
  if (category === "全部") return true;
  return WORDS[category].some((word) => searchText.includes(word));
}

export const isFavoriteCategory = (value: unknown): value is FavoriteCategory =>
  FAVORITE_CATEGORIES.includes(value as FavoriteCategory);
