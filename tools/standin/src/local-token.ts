import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { HttpError, type Request } from "./service.js";

// The daemon owns the local token file: it creates it once (owner-only) and the shell hands its
// contents to the interface, which sends it as "X-Vask-Local-Token".
export function ensureLocalToken(file: string): string {
  try {
    const existing = fs.readFileSync(file, "utf8").trim();
    if (existing) return existing;
  } catch {
    // not there yet
  }
  const token = randomBytes(32).toString("hex");
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, token, { mode: 0o600 });
  return token;
}

/**
 * Enforced only when the shell asks for it and a token exists; read on every request because the
 * engine starts before the daemon writes the file. The daemon names the failure "local_auth_required"
 * (the interface asks the shell for a fresh token on that code); the engine keeps its own code.
 */
export function tokenGuard(env: NodeJS.ProcessEnv, code = "local_token_required"): (req: Request) => void {
  const file = env.VASK_DAEMON_LOCAL_TOKEN_PATH;
  const enforce = (env.VASK_DAEMON_LOCAL_AUTH ?? "").toLowerCase() === "enforce";
  return (req) => {
    if (!enforce || !file) return;
    let expected = "";
    try {
      expected = fs.readFileSync(file, "utf8").trim();
    } catch {
      return;
    }
    if (expected && req.headers["x-vask-local-token"] !== expected)
      throw new HttpError(401, "local token missing or wrong", code);
  };
}
