// The workspace this page works in; the engine scopes requests to it through a header.
let current: string | null = null;

export function setCurrentWorkspace(path: string | null | undefined): void {
  const trimmed = typeof path === "string" ? path.trim() : "";
  current = trimmed ? trimmed : null;
}

export function getCurrentWorkspace(): string | null {
  return current;
}

/** Header values must stay ASCII, and workspace paths are often not. */
export function encodeWorkspaceHeader(path: string): string {
  return encodeURIComponent(path);
}
