import { invokeDesktop } from "./bridge";
import { DESKTOP_COMMANDS } from "./commands";

// The daemon's local token, fetched from the shell once and kept until the daemon's address
// changes (a respawned daemon on another port may have written a new one).
let cached: Promise<string | null> | undefined;

export function daemonLocalToken(): Promise<string | null> {
  if (!cached) {
    const call = invokeDesktop<string | null>(DESKTOP_COMMANDS.desktopDaemonLocalToken);
    if (!call) return Promise.resolve(null);
    cached = call.then(
      (token) => (typeof token === "string" && token.trim() ? token.trim() : null),
      () => {
        cached = undefined;
        return null;
      },
    );
  }
  return cached;
}

export function dropDaemonLocalToken(): void {
  cached = undefined;
}
