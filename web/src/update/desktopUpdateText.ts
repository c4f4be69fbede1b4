// The short Chinese texts the desktop update notice shows: friendly error texts, progress and the
// release-notes line.
import type { DesktopUpdateInfo } from "../native/commands";

const KEPT_AS_IS = ["开发环境不启用桌面端更新。", "当前运行环境不支持桌面端更新。", "当前已是最新版本。"];

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error)
    return String((error as { message: unknown }).message);
  return String(error ?? "");
}

const includesAny = (text: string, words: string[]) => words.some((w) => text.includes(w));

/** What the user reads for a failure of the shell's update commands or events. */
export function friendlyUpdateError(error: unknown, fallback: string): string {
  const message = messageOf(error).trim();
  if (!message) return fallback;
  if (KEPT_AS_IS.includes(message)) return message;
  const lower = message.toLowerCase();
  if (includesAny(lower, ["signature", "verification", "verify", "pubkey", "minisign", "签名"]))
    return "更新包签名校验失败，已停止安装。";
  if (includesAny(lower, ["read-only file system", "os error 30"]) || /\berofs\b/.test(lower))
    return "Vask 当前从只读安装镜像运行。请先退出 Vask，将 Vask.app 拖到“应用程序”文件夹，再从“应用程序”中打开后重试更新。";
  if (includesAny(lower, ["eperm", "eacces", "permission", "access denied", "not permitted", "权限"]))
    return "没有足够权限安装更新，请重新打开 Vask 后再试。";
  if (
    includesAny(lower, [
      "failed to fetch",
      "network",
      "timeout",
      "timed out",
      "connection",
      "could not connect",
      "dns",
      "检查更新失败",
    ])
  )
    return "暂时无法连接更新服务，请检查网络后重试。";
  return message.length > 120 ? `${message.slice(0, 120)}...` : message;
}

/** The floor of downloaded ÷ total in percent (at most 100), or null unless both are positive. */
export function wholePercent(downloaded: number | null, total: number | null): number | null {
  if (!downloaded || !total || downloaded <= 0 || total <= 0) return null;
  return Math.min(100, Math.floor((downloaded / total) * 100));
}

export function fractionalPercent(downloaded: number | null, total: number | null): number | null {
  if (!downloaded || !total || downloaded <= 0 || total <= 0) return null;
  return Math.min(100, (downloaded / total) * 100);
}

/** "0%", "37%" or "5.0 MB": what follows "已下载 ". */
export function progressText(downloaded: number | null, total: number | null): string {
  if (!downloaded) return "0%";
  const whole = wholePercent(downloaded, total);
  if (whole !== null) return `${whole}%`;
  return `${(downloaded / 1_048_576).toFixed(1)} MB`;
}

const HEADING_WORDS = new Set([
  "更新",
  "更新内容",
  "更新说明",
  "release note",
  "release notes",
  "changelog",
  "详情见",
  "详见",
  "查看详情",
  "更多",
  "更多信息",
]);

const ENTITIES: Record<string, string> = { amp: "&", gt: ">", lt: "<", nbsp: " ", quot: '"' };

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

function cleanLine(line: string): string {
  let s = line.replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");
  s = s.replace(/<[^>]*>/g, " ");
  s = s.replace(/https?:\/\/\S+/g, "");
  s = s.replace(/^\s*#+\s*/, "");
  s = s.replace(/^\s*(?:[-*+]|\d+[.)])\s+/, "");
  // A "#" that opens a numeric entity stays, so the entity can still be decoded; decoding comes
  // last so that an encoded ">" survives as text.
  s = s.replace(/[*_`>]|(?<!&)#/g, "");
  s = decodeEntities(s);
  return s.replace(/\s+/g, " ").trim();
}

function shownDate(date: string): string {
  const m = /^(\d{4}-\d{2}-\d{2})[T ](\d{1,2}:\d{2})/.exec(date);
  return m ? `${m[1]} ${m[2]}` : date;
}

/** The details line of an offered update, or null. */
export function releaseNotesLine(update: Pick<DesktopUpdateInfo, "body" | "date">): string | null {
  const lines = (update.body ?? "")
    .split(/\r?\n/)
    .map(cleanLine)
    .filter((l) => l && !HEADING_WORDS.has(l.toLowerCase()));
  const joined = lines.join("；").trim();
  if (joined) return `更新说明：${joined.length > 96 ? `${joined.slice(0, 96)}...` : joined}`;
  if (update.date) return `发布时间：${shownDate(update.date)}`;
  return null;
}
