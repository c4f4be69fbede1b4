// Which paths each app may read or write. The shell's own grants are process-wide: every path any
// dialog answered, for any app or for a friend attachment. Without this per-app record app A could
// read what the user chose for app B just by naming the path. An app's desktop and mobile frames
// share one record for the page's life.

export type DialogMode = "pick-file" | "save-file" | "pick-folder";

interface Grant {
  path: string;
  folder: boolean;
}

export function notGrantedText(path: string): string {
  return `路径未经文件对话框授权: ${path}`;
}

function components(path: string): string[] {
  return path.split("/").filter((part) => part !== "");
}

function inside(folder: string, path: string): boolean {
  const outer = components(folder);
  const inner = components(path);
  if (!path.startsWith("/") || !folder.startsWith("/")) return false;
  if (inner.length <= outer.length) return false;
  if (outer.some((part, i) => part !== inner[i])) return false;
  return !inner.slice(outer.length).includes("..");
}

export interface AppFileGrants {
  /** Records a path a dialog answered for the app. */
  record(appId: string, path: string, mode: DialogMode): void;
  /** Undefined when the app may use the path, else the refusal text. */
  refusal(appId: string, path: unknown): string | undefined;
  /** Forgets what was granted to the app (it was uninstalled). */
  forget(appId: string): void;
}

export function createAppFileGrants(): AppFileGrants {
  const byApp = new Map<string, Grant[]>();
  return {
    record(appId, path, mode) {
      if (path.includes("\0")) return;
      const list = byApp.get(appId) ?? [];
      list.push({ path, folder: mode === "pick-folder" });
      byApp.set(appId, list);
    },
    refusal(appId, path) {
      const text = typeof path === "string" ? path : String(path);
      if (typeof path !== "string" || path === "" || path.includes("\0")) return notGrantedText(text);
      const granted = (byApp.get(appId) ?? []).some(
        (grant) => grant.path === path || (grant.folder && inside(grant.path, path)),
      );
      return granted ? undefined : notGrantedText(path);
    },
    forget(appId) {
      byApp.delete(appId);
    },
  };
}
