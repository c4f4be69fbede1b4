// Debug and info lines of the sign-in code reach the console only when a developer asked for them
// before the page loaded; warnings and errors always do.

const DEBUG_LOGS_KEY = "vask:debugLogs";

function readDebugFlag(): boolean {
  try {
    return typeof window !== "undefined" && window.localStorage?.getItem(DEBUG_LOGS_KEY) === "1";
  } catch {
    return false;
  }
}

const debugEnabled = readDebugFlag();

export function debugLog(...args: unknown[]): void {
  if (debugEnabled) console.debug(...args);
}

export function infoLog(...args: unknown[]): void {
  if (debugEnabled) console.info(...args);
}
