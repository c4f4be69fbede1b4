import type { AttachmentRecord } from "../../sessions/types";

// "Open the containing folder" for an attachment: the daemon shows the file in the file manager, so
// it must be a file of this machine: a whole record (absolute path, content digest) shown while
// talking to a local engine and daemon, and still the same ones.

export interface ServiceOrigins {
  engine: string;
  daemon: string;
}

export const REVEAL_NOT_LOCAL = "附件不在当前本机连接中，无法在本机定位";
export const REVEAL_CONNECTION_CHANGED = "连接已改变，请重新打开附件";
export const REVEAL_FAILED = "无法打开附件所在文件夹，请检查本机连接和文件是否存在";

const LOOPBACK = new Set(["127.0.0.1", "localhost", "[::1]", "::1"]);

function loopbackOrigin(url: string): string | null {
  try {
    const parsed = new URL(url);
    return (parsed.protocol === "http:" || parsed.protocol === "https:") && LOOPBACK.has(parsed.hostname)
      ? parsed.origin
      : null;
  } catch {
    return null;
  }
}

const absolute = (path: string) => path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path);

/** Whether the menu offers the entry at all. */
export function canReveal(image: AttachmentRecord): boolean {
  return absolute(image.path) && /^[0-9a-f]{64}$/.test(image.sha256);
}

/** Null when the file may be revealed now, else why not. */
export function revealRefusal(shownWith: ServiceOrigins, now: ServiceOrigins): string | null {
  const engine = loopbackOrigin(shownWith.engine);
  const daemon = loopbackOrigin(shownWith.daemon);
  if (!engine || !daemon) return REVEAL_NOT_LOCAL;
  if (loopbackOrigin(now.engine) !== engine || loopbackOrigin(now.daemon) !== daemon) return REVEAL_CONNECTION_CHANGED;
  return null;
}
