import { defaultNickname } from "../signing.js";
import { STARTING_BALANCE } from "./pointsLedger.js";

// The account service's in-memory data: users (the signed-in ones appear on their first call), a
// few seeded people to follow and exchange cards with, the follow graph, blocks and cards.

export interface Privacy {
  is_private: boolean;
  cards_from: "everyone" | "friends";
  presence_visible: "friends" | "none";
  searchable_phone: boolean;
  searchable_vask_id: boolean;
}

export interface AccountUser {
  id: string;
  nickname: string;
  /** As the account service stores it: a CDN URL, or a path under /api/ after an upload. */
  avatar: string;
  ipCountry: string;
  ipProvince: string;
  privacy: Privacy;
  balance: number;
  online: boolean;
  upload?: { bytes: Buffer; type: string; version: number };
}

export const CARD_TYPES = ["text", "file", "app-invite", "app-share", "agent-share", "contact-card"] as const;

export interface Card {
  id: string;
  from: string;
  to: string;
  type: string;
  text: string;
  /** The JSON text of an object, as the service stores it. */
  payload: string;
  status: "delivered" | "read" | "accepted" | "declined" | "dismissed";
  createdAt: number;
  /** Invitations lapse; other cards never do. */
  expiresAt?: number;
}

/** An app the seeded invitation names that no stand-in daemon has installed. */
export const MISSING_APP_ID = "team-whiteboard";

export const SEEDED: Array<[string, string, Partial<Privacy>, boolean]> = [
  ["20001", "林知夏", {}, true],
  ["20002", "Alex Chen", {}, false],
  ["20003", "周末骑行团", { presence_visible: "none" }, true],
  ["20004", "Quiet Fox", { is_private: true, cards_from: "friends" }, false],
  ["20005", "Mia", {}, true],
];

export function defaultPrivacy(): Privacy {
  return {
    is_private: false,
    cards_from: "everyone",
    presence_visible: "friends",
    searchable_phone: false,
    searchable_vask_id: true,
  };
}

export class AccountStore {
  private readonly users = new Map<string, AccountUser>();
  /** "a>b": a follows b. */
  private readonly follows = new Set<string>();
  /** "a>b": a asked to follow b (b is private). */
  readonly requests = new Set<string>();
  /** "a>b": a blocked b. */
  private readonly blocks = new Set<string>();
  /** "a>b": the remark a keeps for b. */
  readonly remarks = new Map<string, string>();
  readonly cards: Card[] = [];
  private nextCard = 1;

  constructor() {
    for (const [id, nickname, privacy, online] of SEEDED) {
      this.users.set(id, this.fresh(id, nickname));
      Object.assign(this.users.get(id)!.privacy, privacy);
      this.users.get(id)!.online = online;
    }
  }

  private fresh(id: string, nickname: string): AccountUser {
    return {
      id,
      nickname,
      avatar: `https://cdn.example/avatars/${id}.png`,
      ipCountry: "中国",
      ipProvince: "浙江",
      privacy: defaultPrivacy(),
      balance: STARTING_BALANCE,
      online: true,
    };
  }

  get(id: string): AccountUser | undefined {
    return this.users.get(id) ?? [...this.users.values()].find((u) => vaskId(u) === id);
  }

  /** The signed-in user, made on first sight with a small social circle and two cards waiting. */
  ensure(id: string, name?: unknown): AccountUser {
    const known = this.users.get(id);
    if (known) return known;
    const user = this.fresh(id, typeof name === "string" && name.trim() ? name.trim() : defaultNickname(id));
    this.users.set(id, user);
    for (const edge of [`${id}>20001`, `20001>${id}`, `20002>${id}`, `${id}>20003`]) this.follows.add(edge);
    this.requests.add(`20005>${id}`);
    // One card of every kind from the friend, so a new account's history shows each of them.
    const friend = "20001";
    this.addCard(friend, id, "file", "", { name: "周报模板.docx", url: "https://files.vask.example/f/weekly.docx" });
    this.addCard(friend, id, "app-invite", "一起用番茄钟专注 25 分钟", {
      app_id: "pomodoro-clock",
      app_name: "番茄钟",
    });
    this.addCard(friend, id, "app-invite", "", { appId: MISSING_APP_ID, appName: "团队白板" });
    this.addCard(friend, id, "app-share", "", { app_id: "plain-notes", name: "Plain Notes" });
    this.addCard(friend, id, "contact-card", "", { user_id: "20005", nickname: "Mia" });
    this.addCard(friend, id, "app-invite", "上周的邀请", { app_id: "pomodoro-clock", app_name: "番茄钟" }, -60_000);
    this.addCard(friend, id, "text", "周末一起试试新的工作流？", {});
    this.addCard("20002", id, "agent-share", "分享了一个会话", {
      title: "整理周报的提示词",
      url: "https://vask.example/s/weekly",
    });
    return user;
  }

  /** `lifetimeMs` makes the card lapse that long after now (negative: already lapsed). */
  addCard(from: string, to: string, type: string, text: string, payload: unknown, lifetimeMs?: number): Card {
    const card: Card = {
      id: `c${this.nextCard++}`,
      from,
      to,
      type,
      text,
      payload: JSON.stringify(payload ?? {}),
      status: "delivered",
      createdAt: Date.now(),
    };
    if (lifetimeMs !== undefined) card.expiresAt = Date.now() + lifetimeMs;
    this.cards.push(card);
    return card;
  }

  isFollowing(a: string, b: string): boolean {
    return this.follows.has(`${a}>${b}`);
  }

  isFriend(a: string, b: string): boolean {
    return this.isFollowing(a, b) && this.isFollowing(b, a);
  }

  hasBlocked(a: string, b: string): boolean {
    return this.blocks.has(`${a}>${b}`);
  }

  follow(a: string, b: string): void {
    this.follows.add(`${a}>${b}`);
  }

  unfollow(a: string, b: string): void {
    this.follows.delete(`${a}>${b}`);
    this.requests.delete(`${a}>${b}`);
  }

  block(a: string, b: string): void {
    this.blocks.add(`${a}>${b}`);
    this.unfollow(a, b);
    this.unfollow(b, a);
  }

  unblock(a: string, b: string): void {
    this.blocks.delete(`${a}>${b}`);
  }

  following(id: string): string[] {
    return [...this.follows].filter((e) => e.startsWith(`${id}>`)).map((e) => e.slice(id.length + 1));
  }

  followers(id: string): string[] {
    return [...this.follows].filter((e) => e.endsWith(`>${id}`)).map((e) => e.slice(0, -(id.length + 1)));
  }

  friends(id: string): string[] {
    return this.following(id).filter((other) => this.isFollowing(other, id));
  }

  blocked(id: string): string[] {
    return [...this.blocks].filter((e) => e.startsWith(`${id}>`)).map((e) => e.slice(id.length + 1));
  }

  /** A user as list answers carry it, with the remark `viewer` keeps for them. */
  card(
    id: string,
    viewer?: string,
  ): { user_id: string; nickname: string; remark: string; vask_id: string; avatar: string } {
    const user = this.get(id);
    return {
      user_id: id,
      nickname: user?.nickname ?? `用户 ${id}`,
      remark: (viewer && this.remarks.get(`${viewer}>${id}`)) || "",
      vask_id: user ? vaskId(user) : `vask_${id}`,
      avatar: user?.avatar ?? `https://cdn.example/avatars/${id}.png`,
    };
  }

  profile(user: AccountUser): Record<string, unknown> {
    return {
      ...this.card(user.id),
      ip_country: user.ipCountry,
      ip_province: user.ipProvince,
      following_count: this.following(user.id).length,
      follower_count: this.followers(user.id).length,
      friends_count: this.friends(user.id).length,
      ...user.privacy,
    };
  }
}

export function vaskId(user: AccountUser): string {
  return `vask_${user.id}`;
}
