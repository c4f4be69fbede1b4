import { type OpenExternalOptions, type OpenExternalResult, openExternal } from "../native/operations";
import { type SysappAnswer, type SysappRoute, callSysapp } from "../services/daemon/sysapp";

// How the interface opens links and paths: first in one of the daemon's system apps (an editor at
// the line, the diff viewer), then with the desktop's opener when the daemon cannot.

export type LinkKind = "anchor" | "http" | "mailto" | "other";

export function linkKind(href: string): LinkKind {
  if (href.startsWith("#")) return "anchor";
  if (/^https?:\/\//i.test(href)) return "http";
  if (/^mailto:/i.test(href)) return "mailto";
  return "other";
}

/** No scheme, and not a scheme-relative "//host" link. */
export function isRelativeLink(href: string): boolean {
  return !/^[a-z][a-z0-9+.-]*:/i.test(href) && !href.startsWith("//");
}

export interface PathTarget {
  path: string;
  line?: number;
  endLine?: number;
}

const LINE_SUFFIX = /^([\s\S]*?):(\d{1,7})(?:[:-](\d{1,7}))?$/;

/**
 * "src/a.ts:12" or "src/a.ts:12-20" splits into the path and its lines, but only when what stays
 * is recognisably a path: "host:8080" or "note:3" keep their colon.
 */
export function splitPathLine(target: string): PathTarget {
  const match = LINE_SUFFIX.exec(target);
  if (!match || !/[\\/]/.test(match[1])) return { path: target };
  const split: PathTarget = { path: match[1], line: Number(match[2]) };
  if (match[3] !== undefined) split.endLine = Number(match[3]);
  return split;
}

/** The body of an open request: line only from 1, end line only past the line. */
export function openBody(target: PathTarget): { path: string; line?: number; endLine?: number } {
  const body: { path: string; line?: number; endLine?: number } = { path: target.path };
  const line = target.line;
  if (line === undefined || !Number.isInteger(line) || line < 1) return body;
  body.line = line;
  if (target.endLine !== undefined && Number.isInteger(target.endLine) && target.endLine > line)
    body.endLine = target.endLine;
  return body;
}

export type LinkOutcome = "app" | "system" | "dead";

export interface LinkResult {
  outcome: LinkOutcome;
  /** The daemon could not open it and the desktop's opener was asked instead. */
  fellBack: boolean;
  /** Why the daemon failed, when it did. */
  reason?: string;
}

export interface LinkChainDeps {
  sysapp: (name: SysappRoute, body: unknown) => Promise<SysappAnswer>;
  openExternal: (target: string, options?: OpenExternalOptions) => Promise<OpenExternalResult>;
  log: Pick<Console, "info" | "warn">;
}

export interface FileChangeRecord {
  path: string;
  [key: string]: unknown;
}

export interface LinkChain {
  openUrl(url: string): Promise<LinkResult>;
  /** A path, optionally with ":line" or ":line-end" on it; `line` is used when the path carries none. */
  openPath(target: string, line?: number, endLine?: number): Promise<LinkResult>;
  openFileChanges(change: FileChangeRecord): Promise<LinkResult>;
  openMailto(href: string): Promise<LinkResult>;
}

export function createLinkChain(deps: LinkChainDeps): LinkChain {
  async function run(
    kind: string,
    target: string,
    systemTarget: string,
    app: (() => Promise<SysappAnswer>) | undefined,
    openKind: "url" | "path",
  ): Promise<LinkResult> {
    let reason: string | undefined;
    const result = await deps.openExternal(systemTarget, {
      app,
      kind: openKind,
      onAppFailure: (why) => {
        reason = why;
        deps.log.warn("[link-chain] App 链失败，回退系统打开", target, why);
      },
    });
    const outcome: LinkOutcome = result === "failed" ? "dead" : result;
    deps.log.info("[link-chain] outcome", { kind, target, outcome });
    return reason === undefined ? { outcome, fellBack: false } : { outcome, fellBack: true, reason };
  }

  // Several daemon steps count as one attempt: the first failure stops them.
  const steps =
    (...calls: Array<[SysappRoute, unknown]>) =>
    async (): Promise<SysappAnswer> => {
      for (const [name, body] of calls) {
        const answer = await deps.sysapp(name, body);
        if (!answer.ok) return answer;
      }
      return { ok: true };
    };

  return {
    openUrl: (url) => run("url", url, url, steps(["dispatchIntent", { type: "open-url", payload: { url } }]), "url"),
    openPath(target, line, endLine) {
      const split = splitPathLine(target);
      const lines = split.line !== undefined ? split : { path: split.path, line, endLine };
      return run("path", target, split.path, steps(["open", openBody(lines)]), "path");
    },
    openFileChanges: (change) =>
      run(
        "file-changes",
        change.path,
        change.path,
        steps(["fileChanges", change], ["dispatchIntent", { type: "show-diff", payload: { path: change.path } }]),
        "path",
      ),
    openMailto: (href) => run("mailto", href, href, undefined, "url"),
  };
}

/** The page's link chain: the daemon through its local token, then the desktop's opener. */
export const linkChain: LinkChain = createLinkChain({ sysapp: callSysapp, openExternal, log: console });
