import { isRecord } from "../shared/json";

// The pure rules of the account screens: links, channels, readiness, order and avatar details.

/** The phone app's sign-in link for a login ticket. */
export function qrLoginLink(ticketId: string): string {
  return `vaskapp://qr-login?t=${encodeURIComponent(ticketId)}`;
}

const STABLE_ENVIRONMENTS = new Set(["stable", "prod", "production"]);

/** The mobile release channel that matches this desktop's environment. */
export function mobileInstallChannel(environment: unknown): "stable" | "beta" {
  const name = typeof environment === "string" ? environment.trim().toLowerCase() : "";
  return STABLE_ENVIRONMENTS.has(name) ? "stable" : "beta";
}

export function mobileInstallUrl(releaseSite: string, environment: unknown): string {
  return `${releaseSite.replace(/\/+$/, "")}/mobile/install?channel=${mobileInstallChannel(environment)}`;
}

/** Only web pages go to the system browser from these screens. */
export function isWebUrl(url: string): boolean {
  try {
    const parsed = new URL(url);
    return (parsed.protocol === "http:" || parsed.protocol === "https:") && parsed.hostname !== "";
  } catch {
    return false;
  }
}

/** The router's admin page for a gateway address; undefined unless it is a plain host or IP. */
export function routerPageUrl(ip: unknown): string | undefined {
  if (typeof ip !== "string" || !/^[A-Za-z0-9.:-]+$/.test(ip)) return undefined;
  const host = ip.includes(":") && !ip.includes(".") ? `[${ip}]` : ip;
  const url = `http://${host}`;
  return isWebUrl(url) ? url : undefined;
}

export type TicketStatus = "new" | "scanned" | "confirmed" | "consumed" | "expired";
export type TicketView = "new" | "scanned" | "done" | "expired";

/** What a ticket status shows; any other status shows no status line (and ends the polling). */
export function ticketViewOf(status: unknown): TicketView | undefined {
  switch (status) {
    case "new":
      return "new";
    case "scanned":
      return "scanned";
    case "confirmed":
    case "consumed":
      return "done";
    case "expired":
      return "expired";
    default:
      return undefined;
  }
}

export const DIRECT_CONNECT_RECENT_MS = 86_400_000;

export interface DirectConnectDiag {
  stunOk: boolean;
  turnOk: boolean;
  ipv6Inbound: boolean;
  activeDevices: number;
  lastEstablishedAt?: number;
  lanOk: boolean;
  lanAddr: string;
  advice: string;
}

const field = (value: unknown, key: string): unknown => (isRecord(value) ? value[key] : undefined);

export function readDirectConnectDiag(answer: unknown): DirectConnectDiag {
  const active = field(field(answer, "webrtc"), "active");
  const last = field(field(answer, "webrtc"), "lastEstablishedAt");
  const addr = field(field(answer, "lan"), "lan_addr");
  const advice = field(answer, "advice");
  return {
    stunOk: field(field(answer, "stun"), "ok") === true,
    turnOk: field(field(answer, "turn"), "ok") === true,
    ipv6Inbound: field(field(answer, "ipv6"), "inbound_reachable") === true,
    activeDevices: typeof active === "number" && Number.isFinite(active) && active > 0 ? Math.floor(active) : 0,
    lastEstablishedAt: typeof last === "number" && Number.isFinite(last) && last > 0 ? last : undefined,
    lanOk: field(field(answer, "lan"), "ok") === true,
    lanAddr: typeof addr === "string" ? addr : "",
    advice: typeof advice === "string" ? advice.trim() : "",
  };
}

/** The phone can reach this computer outside the LAN: STUN works and one way in is open or recently used. */
export function isDirectConnectReady(diag: DirectConnectDiag, now: number): boolean {
  if (!diag.stunOk) return false;
  if (diag.turnOk || diag.ipv6Inbound) return true;
  return diag.lastEstablishedAt !== undefined && now - diag.lastEstablishedAt <= DIRECT_CONNECT_RECENT_MS;
}

export interface DirectConnectFix {
  upnpFound: boolean;
  igdName: string;
  steps: { step: string; ok: boolean; detail: string }[];
  verifyReachable?: boolean;
  gatewayIp: string;
  gatewayGuessed: boolean;
}

export function readDirectConnectFix(answer: unknown): DirectConnectFix {
  const steps = field(answer, "steps");
  const verify = field(answer, "verify_reachable");
  const name = field(answer, "igd_name");
  const ip = field(field(answer, "gateway"), "ip");
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return {
    upnpFound: field(answer, "upnp_found") === true,
    igdName: text(name),
    steps: Array.isArray(steps)
      ? steps.filter(isRecord).map((s) => ({ step: text(s.step), ok: s.ok === true, detail: text(s.detail) }))
      : [],
    verifyReachable: typeof verify === "boolean" ? verify : undefined,
    gatewayIp: text(ip),
    gatewayGuessed: field(field(answer, "gateway"), "guessed") === true,
  };
}

export const PAYMENT_CHANNELS = ["wechat", "alipay"] as const;
export type PaymentChannel = (typeof PAYMENT_CHANNELS)[number];

/** A payment code that can be shown; "vask-pay://" marks a channel the service has not configured. */
export function paymentQrState(qrCodeUrl: unknown): "qr" | "gatewayPending" | "none" {
  if (typeof qrCodeUrl !== "string" || qrCodeUrl === "") return "none";
  return qrCodeUrl.startsWith("vask-pay://") ? "gatewayPending" : "qr";
}

/** The uploaded avatar's file name: the chosen file's name without its extension, as PNG. */
export function avatarFileName(chosen: string): string {
  const base = chosen.replace(/^.*[\\/]/, "");
  const dot = base.lastIndexOf(".");
  const stem = (dot > 0 ? base.slice(0, dot) : dot === 0 ? "" : base).trim();
  return `${stem || "avatar"}.png`;
}

export const PRODUCT_FAMILY_NAME = "Vask";

/** The letter an avatar without a picture shows. */
export function avatarInitial(nickname: unknown): string {
  const name = typeof nickname === "string" ? nickname.trim() : "";
  const first = Array.from(name || PRODUCT_FAMILY_NAME)[0] ?? "";
  return first.toUpperCase();
}

/** "country · province", leaving out what is unknown. */
export function ipRegion(country: unknown, province: unknown): string {
  return [country, province]
    .filter((part): part is string => typeof part === "string" && part.trim() !== "")
    .map((part) => part.trim())
    .join(" · ");
}

/** Seconds of a device session's last activity, as milliseconds. */
export function deviceLastSeenMs(session: { last_seen_at?: unknown; last_login_at?: unknown }): number | undefined {
  for (const value of [session.last_seen_at, session.last_login_at]) {
    if (typeof value === "number" && Number.isFinite(value) && value > 0) return value * 1000;
  }
  return undefined;
}
