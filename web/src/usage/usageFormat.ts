import { t, textOf } from "../i18n";

// How the usage and pricing sections print numbers, amounts and times.

export const DASH = "—";

function trimZeros(text: string): string {
  return text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
}

/** A credit amount without its unit: whole from 100, two places from 0.01, else up to six. */
export function creditsNumber(value: number): string {
  if (value === 0) return "0";
  const abs = Math.abs(value);
  if (abs >= 100) return String(Math.round(value));
  const text = trimZeros(value.toFixed(abs >= 0.01 ? 2 : 6));
  return text === "-0" ? "0" : text;
}

export function formatCredits(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return DASH;
  return `${creditsNumber(value)} ${t("settings.pricing.creditsUnit")}`;
}

/** A statement amount: a charge (positive) shows "-", a credit to the user "+", zero "0". */
export function formatAmount(amountUcr: number): {
  sign: "+" | "-" | "";
  text: string;
  tone: "credit" | "charge" | "zero";
} {
  if (amountUcr === 0) return { sign: "", text: "0", tone: "zero" };
  const credits = Math.abs(amountUcr) / 1_000_000;
  return amountUcr < 0
    ? { sign: "+", text: creditsNumber(credits), tone: "credit" }
    : { sign: "-", text: creditsNumber(credits), tone: "charge" };
}

export function formatTokens(value: number): string {
  if (value >= 1_000_000) return `${(value / 1_000_000).toFixed(1)}M`;
  if (value >= 1_000) return `${(value / 1_000).toFixed(1)}k`;
  return String(Math.round(value));
}

export function formatMoney(value: number | null | undefined, currency: "usd" | "cny"): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return DASH;
  return (currency === "usd" ? "$" : "¥") + value.toFixed(Math.abs(value) < 1 ? 4 : 2);
}

/** A list price in USD: two places, below 0.01 up to four, and up to six when four show nothing. */
export function formatUsdPrice(value: number): string {
  if (Math.abs(value) >= 0.01 || value === 0) return `$${value.toFixed(2)}`;
  const four = trimZeros(value.toFixed(4));
  return `$${Number(four) !== 0 ? four : trimZeros(value.toFixed(6))}`;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** HH:MM today, else MM-DD HH:MM (local time). */
export function formatTime(at: number, now: number): string {
  const d = new Date(at);
  const today = new Date(now);
  const hm = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const sameDay =
    d.getFullYear() === today.getFullYear() && d.getMonth() === today.getMonth() && d.getDate() === today.getDate();
  return sameDay ? hm : `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${hm}`;
}

/** YYYY-MM-DD HH:MM (local time). */
export function formatDateTime(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** YYYY-MM-DD of a time or date text; the text itself when it cannot be read. */
export function formatDate(value: string | number): string {
  const at = typeof value === "number" ? value : Date.parse(value);
  if (!Number.isFinite(at)) return String(value);
  const d = new Date(at);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const QUANTITY_MODES: Record<string, string> = {
  token: "token",
  request: "request",
  per_request: "request",
  image: "image",
  character: "character",
  second: "second",
  audio_second: "second",
  video_second: "second",
};

/** A metered quantity with its unit: integers as they are, else two places. */
export function formatQuantity(value: number, unit: string): string {
  const number = Number.isInteger(value) ? String(value) : value.toFixed(2);
  const mode = Object.hasOwn(QUANTITY_MODES, unit) ? QUANTITY_MODES[unit] : undefined;
  if (mode) return textOf(`settings.usage.quantity.${mode}`, { count: number });
  return unit ? `${number} ${unit}` : number;
}
