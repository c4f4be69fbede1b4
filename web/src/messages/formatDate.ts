import { language } from "../i18n";

/** A date in the interface language's medium date and short time style; nothing for no date. */
export function formatDate(value: string | number | undefined | null): string {
  if (value === undefined || value === null || value === "") return "";
  const ms = typeof value === "number" ? value : Date.parse(value);
  if (!Number.isFinite(ms) || ms <= 0) return "";
  return new Intl.DateTimeFormat(language() === "en" ? "en" : "zh-CN", {
    dateStyle: "medium",
    timeStyle: "short",
  }).format(ms);
}

const STEPS: Array<[Intl.RelativeTimeFormatUnit, number]> = [
  ["minute", 60_000],
  ["hour", 3_600_000],
  ["day", 86_400_000],
];

/** How long ago `ms` was, in the interface language; nothing for no time. */
export function relativeTime(ms: number, now: number): string {
  if (!ms) return "";
  const ago = Math.max(0, now - ms);
  const format = new Intl.RelativeTimeFormat(language() === "en" ? "en" : "zh-CN", { numeric: "auto" });
  if (ago < 60_000) return format.format(0, "minute");
  if (ago >= 7 * 86_400_000) return formatDate(ms);
  let unit = STEPS[0];
  for (const step of STEPS) if (ago >= step[1]) unit = step;
  return format.format(-Math.floor(ago / unit[1]), unit[0]);
}
