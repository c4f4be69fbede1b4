import { t } from "../../i18n";
import { type LinkChain, type LinkResult, linkKind, isRelativeLink } from "../../links";
import type { ToastLevel } from "../../ui/toast";

// Every click on rendered markdown is answered here, so the page itself never follows a link:
// paths and web addresses go through the link chain and anchors scroll.

/** Where a path in a reply points: relative ones are the session's workspace's; "~/" stays the user's. */
export function resolveAgainstWorkspace(path: string, workspace: string | undefined): string {
  let target = path;
  if (/^file:\/\//i.test(target)) {
    target = target.replace(/^file:\/\//i, "");
    try {
      target = decodeURI(target);
    } catch {
      // keep it as written
    }
    // file:///C:/x names a drive path
    if (/^\/[A-Za-z]:[\\/]/.test(target)) target = target.slice(1);
    return target;
  }
  if (!workspace || target.startsWith("~/") || target.startsWith("/") || target.startsWith("\\\\")) return target;
  if (/^[A-Za-z]:[\\/]/.test(target)) return target;
  const separator = workspace.includes("\\") && !workspace.includes("/") ? "\\" : "/";
  const parts = workspace.replace(/[\\/]+$/, "").split(/[\\/]/);
  for (const part of target.split(/[\\/]/)) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length > 1) parts.pop();
    } else parts.push(part);
  }
  return parts.join(separator);
}

export interface MarkdownClickDeps {
  chain: LinkChain;
  toast(text: string, level: ToastLevel): void;
  workspace(): string | undefined;
}

function report(result: LinkResult, target: string, deps: MarkdownClickDeps): void {
  if (result.outcome === "dead") deps.toast(`${t("session.openPathFailed")}：${target}`, "warning");
  else if (result.fellBack) deps.toast(t("session.openSystemFallback"), "warning");
}

async function openPath(path: string, line: number | undefined, deps: MarkdownClickDeps): Promise<void> {
  const resolved = resolveAgainstWorkspace(path, deps.workspace());
  deps.toast(line !== undefined ? t("session.openingFileLine", { line }) : t("session.openingFile"), "info");
  report(await deps.chain.openPath(resolved, line), resolved, deps);
}

/** Answers a click inside rendered markdown; true when it was a link (already kept from navigating). */
export function handleMarkdownClick(event: MouseEvent, deps: MarkdownClickDeps): boolean {
  const target = event.target instanceof Element ? event.target : null;
  const link = target?.closest("a");
  if (!link) return false;
  event.preventDefault();
  if (event.button !== 0) return true;

  // The transcript around the text opens app mentions (see appMentions.ts).
  if (link.classList.contains("vask-app-mention")) return true;
  const path = link.dataset.tondPath;
  if (path !== undefined) {
    const line = link.dataset.tondLine ? Number(link.dataset.tondLine) : undefined;
    void openPath(path, line, deps);
    return true;
  }
  const href = link.getAttribute("href") ?? "";
  if (!href) return true;
  switch (linkKind(href)) {
    case "anchor": {
      let id = href.slice(1);
      try {
        id = decodeURIComponent(id);
      } catch {
        // keep it as written
      }
      document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "start" });
      return true;
    }
    case "http":
      deps.toast(t("session.openingLink"), "info");
      void deps.chain.openUrl(href).then((result) => report(result, href, deps));
      return true;
    case "mailto":
      void deps.chain.openMailto(href).then((result) => report(result, href, deps));
      return true;
    default:
      if (isRelativeLink(href)) void openPath(href, undefined, deps);
      return true;
  }
}
