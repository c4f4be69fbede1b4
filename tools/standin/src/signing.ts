import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { dataDir } from "./persist.js";

// Tokens the daemon mints and other services check without asking it: the daemon's access token,
// the cloud token the account service accepts, and the short event-stream ticket. Under `make run`
// the daemon, the engine and the account service are separate processes, so the tokens are
// self-contained (JWT-shaped, HMAC-SHA256) and the key lives in the shared data folder, owner-only.
// Without a data folder each process has its own key, which is enough when everything runs in one
// process (tests, `main.js all`).

export const ISSUER = "vask-standin";

/** Who a token is for: a cloud token is no access token and neither is an event ticket. */
export type Audience = "vask-daemon" | "vask-account" | "vask-events";

export interface Claims {
  sub: string;
  iss: string;
  aud: Audience;
  device_id: string;
  iat: number;
  exp: number;
  [key: string]: unknown;
}

const processKey = randomBytes(32);
const keys = new Map<string, Buffer>();

function readKey(file: string): Buffer | undefined {
  try {
    const text = fs.readFileSync(file, "utf8").trim();
    return /^[0-9a-f]{64}$/.test(text) ? Buffer.from(text, "hex") : undefined;
  } catch {
    return undefined;
  }
}

export function signingKey(env: NodeJS.ProcessEnv): Buffer {
  const dir = dataDir(env);
  if (!dir) return processKey;
  const file = path.join(dir, "signing-key");
  const known = keys.get(file);
  if (known) return known;
  let key = readKey(file);
  if (!key) {
    fs.mkdirSync(dir, { recursive: true });
    try {
      // "wx": two services starting together must end up with the same key, so the loser reads the winner's.
      fs.writeFileSync(file, randomBytes(32).toString("hex"), { flag: "wx", mode: 0o600 });
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error;
    }
    key = readKey(file);
    if (!key) throw new Error(`unreadable signing key at ${file}`);
  }
  keys.set(file, key);
  return key;
}

const b64 = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");
const HEADER = b64({ alg: "HS256", typ: "JWT" });

function mac(key: Buffer, text: string): string {
  return createHmac("sha256", key).update(text).digest("base64url");
}

export function mint(
  env: NodeJS.ProcessEnv,
  aud: Audience,
  fields: { sub: string; device_id: string; ttlSeconds: number } & Record<string, unknown>,
): string {
  const { ttlSeconds, ...rest } = fields;
  const now = Math.floor(Date.now() / 1000);
  const claims = { ...rest, iss: ISSUER, aud, iat: now, exp: now + ttlSeconds, jti: randomBytes(8).toString("hex") };
  const body = `${HEADER}.${b64(claims)}`;
  return `${body}.${mac(signingKey(env), body)}`;
}

/** The claims of a token minted here for `aud` and not yet expired; undefined for anything else. */
export function verify(env: NodeJS.ProcessEnv, aud: Audience, token: string | undefined): Claims | undefined {
  if (!token) return undefined;
  const parts = token.split(".");
  if (parts.length !== 3) return undefined;
  const expected = Buffer.from(mac(signingKey(env), `${parts[0]}.${parts[1]}`));
  const given = Buffer.from(parts[2]);
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return undefined;
  let claims: Claims;
  try {
    claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8")) as Claims;
  } catch {
    return undefined;
  }
  if (claims.aud !== aud || claims.iss !== ISSUER || typeof claims.sub !== "string") return undefined;
  if (!(typeof claims.exp === "number" && claims.exp * 1000 > Date.now())) return undefined;
  return claims;
}

/** The bearer token of an Authorization header. */
export function bearer(header: string | string[] | undefined): string | undefined {
  const value = Array.isArray(header) ? header[0] : header;
  const m = /^Bearer\s+(\S+)$/i.exec(value ?? "");
  return m?.[1];
}

/** The account a stand-in user id gets as its display name until the user changes it. */
export function defaultNickname(userId: string): string {
  return `Vask 用户 ${userId.slice(-4)}`;
}

/** 1 to 19 digits, not starting with 0: the shape of an account id. */
export const USER_ID = /^[1-9][0-9]{0,18}$/;
