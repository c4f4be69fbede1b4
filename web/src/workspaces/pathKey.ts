// Workspaces are compared by a key of their path, so that the engine's and the user's spellings of
// one folder (slashes, a trailing separator, a Windows drive letter's case) meet as one workspace.

const DRIVE_PATH = /^[a-zA-Z]:\//;

/** Backslashes become "/", trailing "/" go, and a drive path is lower-cased as a whole. */
export function workspacePathKey(path: string): string {
  let key = path.replace(/\\/g, "/");
  while (key.length > 1 && key.endsWith("/")) key = key.slice(0, -1);
  // A drive root ("c:") keeps its slash so it stays a drive path and not a relative one.
  if (/^[a-zA-Z]:$/.test(key)) key += "/";
  return DRIVE_PATH.test(key) ? key.toLowerCase() : key;
}

export function sameWorkspace(a: string | null | undefined, b: string | null | undefined): boolean {
  return typeof a === "string" && typeof b === "string" && workspacePathKey(a) === workspacePathKey(b);
}

/** The last segment of the path, or the whole path when it has none. */
export function workspaceName(path: string): string {
  const segments = path.split(/[/\\]/).filter((segment) => segment !== "");
  return segments.length > 0 ? segments[segments.length - 1] : path;
}
