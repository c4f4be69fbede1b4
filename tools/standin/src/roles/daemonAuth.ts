import { randomBytes, timingSafeEqual } from "node:crypto";
import os from "node:os";
import path from "node:path";
import { tokenGuard } from "../local-token.js";
import { Persisted, dataDir } from "../persist.js";
import { HttpError, type Request, type Service } from "../service.js";
import { USER_ID, bearer, defaultNickname, mint, verify } from "../signing.js";

// The daemon's sign-in. A real daemon sends the user to the cloud's login page and waits for the
// approval; here the daemon serves that page itself: opening it (a browser, an `xdg-open` shim, a
// test's fetch) approves the pending login. The signed-in session and the interface's desktop-session
// backup are kept in the data folder, so a restart keeps the user signed in.

const LOGIN_TTL_MS = 10 * 60_000;
const TICKET_TTL_S = 60;
const CLOUD_TOKEN_TTL_S = 3600;

interface Session {
  token: string;
  userId: string;
  nickname: string;
  createdAt: number;
}

interface AuthFile {
  deviceId: string;
  session: Session | null;
}

interface PendingLogin {
  createdAt: number;
  source: string;
  /** Set once the login page was opened: the session it produced, or the refusal. */
  outcome?: { session: Session } | { error: string };
  delivered?: boolean;
}

export interface DaemonAuth {
  /** The signed-in session, if any. */
  session(): Session | null;
  /** This desktop's device id. */
  deviceId(): string;
  /** Whether an event-stream ticket was issued here and is still valid. */
  ticketValid(ticket: string): boolean;
}

function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

function header(req: Request, name: string): string | undefined {
  const value = req.headers[name];
  return Array.isArray(value) ? value[0] : value;
}

function html(status: number, title: string, body: string) {
  const text = `<!doctype html><html lang="zh"><head><meta charset="utf-8"><title>${title}</title>
<style>body{font-family:system-ui,sans-serif;max-width:32rem;margin:15vh auto;text-align:center;color:#1f2937}</style>
</head><body><h1>${title}</h1><p>${body}</p></body></html>`;
  return { status, text, headers: { "content-type": "text/html; charset=utf-8" } };
}

/**
 * Environment: VASK_STANDIN_AUTO_LOGIN=1 approves a login as soon as it starts; VASK_STANDIN_USER_ID
 * (digits) and VASK_STANDIN_USER_NAME name the account; VASK_STANDIN_TOKEN_TTL sets the access
 * token's lifetime in seconds (3600); VASK_STANDIN_CLOUD_STATE makes /auth/status report another
 * cloud state (e.g. "cloud_env_mismatch").
 */
export function registerDaemonAuth(service: Service, env: NodeJS.ProcessEnv, ownDir?: string): DaemonAuth {
  // A second desktop of the same process keeps its sign-in in a folder of its own.
  const dir = ownDir ?? dataDir(env);
  const stored = new Persisted<AuthFile>(
    dir && path.join(dir, "daemon-auth.json"),
    () => ({ deviceId: `dev-${randomBytes(8).toString("hex")}`, session: null }),
    0o600,
  );
  if (!stored.get().deviceId) stored.set({ ...stored.get(), deviceId: `dev-${randomBytes(8).toString("hex")}` });
  const backup = new Persisted<{ sessionToken: string | null }>(
    dir && path.join(dir, "desktop-session.json"),
    () => ({ sessionToken: null }),
    0o600,
  );
  const pending = new Map<string, PendingLogin>();
  const tickets = new Map<string, number>();
  const guard = tokenGuard(env, "local_auth_required");
  const tokenTtl = Number(env.VASK_STANDIN_TOKEN_TTL) > 0 ? Math.floor(Number(env.VASK_STANDIN_TOKEN_TTL)) : 3600;
  const defaultUser = USER_ID.test(env.VASK_STANDIN_USER_ID ?? "") ? env.VASK_STANDIN_USER_ID! : "1000042";

  const session = () => stored.get().session;
  const deviceId = () => stored.get().deviceId;

  const sweep = () => {
    const now = Date.now();
    for (const [state, login] of pending) if (now - login.createdAt > LOGIN_TTL_MS) pending.delete(state);
    for (const [ticket, until] of tickets) if (until <= now) tickets.delete(ticket);
  };

  const approve = (login: PendingLogin, userId: string) => {
    const current = session();
    // Approving as the user already signed in keeps that session (another window's login).
    const next: Session =
      current && current.userId === userId
        ? current
        : {
            token: randomBytes(32).toString("hex"),
            userId,
            nickname: env.VASK_STANDIN_USER_NAME || defaultNickname(userId),
            createdAt: Date.now(),
          };
    stored.set({ ...stored.get(), session: next });
    login.outcome = { session: next };
  };

  /** The signed-in session for a request that needs one; a session header naming another one is refused. */
  const signedIn = (req: Request): Session => {
    guard(req);
    const current = session();
    if (!current) throw new HttpError(401, "未登录", "not_logged_in");
    const claimed = header(req, "x-vask-session") ?? header(req, "x-tond-session");
    if (claimed && !sameText(claimed, current.token))
      throw new HttpError(401, "桌面会话已失效，请重新登录", "device_session_invalid");
    return current;
  };

  const loginPageUrl = (req: Request, state: string) => {
    const host = header(req, "host") ?? "";
    // Only a loopback Host is echoed; anything else could point the browser at another site.
    const origin = /^(127\.0\.0\.1|localhost|\[::1\]):\d{1,5}$/.test(host)
      ? host
      : `127.0.0.1:${service.port ?? 23478}`;
    return `http://${origin}/auth/login-page?state=${state}`;
  };

  service
    .route("POST", "/auth/login", (req) => {
      guard(req);
      sweep();
      const body = (req.body ?? {}) as { source?: unknown };
      const state = randomBytes(16).toString("hex");
      const login: PendingLogin = {
        createdAt: Date.now(),
        source: typeof body.source === "string" ? body.source : "web",
      };
      pending.set(state, login);
      if (env.VASK_STANDIN_AUTO_LOGIN === "1") approve(login, defaultUser);
      return { status: 200, json: { url: loginPageUrl(req, state), state } };
    })
    // The browser's side: no local token (a browser has none). "decision=deny" refuses the login;
    // "user=<digits>" signs in as another account.
    .route("GET", "/auth/login-page", (req) => {
      sweep();
      const state = req.query.get("state") ?? "";
      const login = pending.get(state);
      if (!login) return html(410, "登录链接已失效", "This sign-in link has expired. Start the sign-in again in Vask.");
      if (req.query.get("decision") === "deny" && !login.outcome) {
        login.outcome = { error: "用户拒绝了登录授权" };
        return html(200, "已取消登录", "Sign-in was declined. You can close this page.");
      }
      const user = req.query.get("user") ?? defaultUser;
      if (!USER_ID.test(user)) return html(400, "无效的账号", "The account id must be 1 to 19 digits.");
      if (!login.outcome) approve(login, user);
      return html(200, "登录完成", "登录完成，请返回 Vask。Sign-in complete — you can return to Vask.");
    })
    .route("GET", "/auth/status", (req) => {
      guard(req);
      sweep();
      const current = session();
      const answer: Record<string, unknown> = {
        logged_in: !!current,
        cloud_state: { state: (current && env.VASK_STANDIN_CLOUD_STATE) || "ok" },
      };
      const state = req.query.get("state");
      const login = state ? pending.get(state) : undefined;
      // A login still waiting for the browser is not signed in yet, even while an older session stands.
      if (login && !login.outcome) answer.logged_in = false;
      if (login?.outcome && "error" in login.outcome) {
        answer.error = login.outcome.error;
        pending.delete(state!);
      } else if (
        login?.outcome &&
        current &&
        "session" in login.outcome &&
        login.outcome.session.token === current.token &&
        !login.delivered
      ) {
        // The session token goes out once, to the poller that started this login.
        login.delivered = true;
        answer.session_token = current.token;
      }
      return { status: 200, json: answer };
    })
    .route("POST", "/auth/token", (req) => {
      const current = signedIn(req);
      const access = mint(env, "vask-daemon", {
        sub: current.userId,
        device_id: deviceId(),
        name: current.nickname,
        ttlSeconds: tokenTtl,
      });
      return { status: 200, json: { access_token: access, expires_in: tokenTtl, token_type: "Bearer" } };
    })
    .route("POST", "/auth/sse-ticket", (req) => {
      const current = signedIn(req);
      sweep();
      const ticket = mint(env, "vask-events", { sub: current.userId, device_id: deviceId(), ttlSeconds: TICKET_TTL_S });
      tickets.set(ticket, Date.now() + TICKET_TTL_S * 1000);
      return { status: 200, json: { ticket, expires_in: TICKET_TTL_S } };
    })
    .route("POST", "/auth/cloud-provider-token", (req) => {
      const current = signedIn(req);
      const appId = header(req, "x-vask-app-id") ?? header(req, "x-tond-app-id");
      const access = mint(env, "vask-account", {
        sub: current.userId,
        device_id: deviceId(),
        device_name: os.hostname() || "Vask Desktop",
        name: current.nickname,
        ...(appId ? { app_id: appId } : {}),
        ttlSeconds: CLOUD_TOKEN_TTL_S,
      });
      return {
        status: 200,
        json: {
          access_token: access,
          user_id: current.userId,
          user_name: current.nickname,
          expires_in: CLOUD_TOKEN_TTL_S,
        },
      };
    })
    .route("POST", "/auth/logout", (req) => {
      guard(req);
      stored.set({ ...stored.get(), session: null });
      pending.clear();
      tickets.clear();
      return { status: 200, json: { ok: true } };
    })
    .route("GET", "/auth/user", (req) => {
      const current = signedIn(req);
      return { status: 200, json: { id: current.userId, device_id: deviceId(), nickname: current.nickname } };
    })
    .route("GET", "/auth/desktop-session", (req) => {
      guard(req);
      return { status: 200, json: { sessionToken: backup.get().sessionToken } };
    })
    .route("PUT", "/auth/desktop-session", (req) => {
      guard(req);
      const token = ((req.body ?? {}) as { sessionToken?: unknown }).sessionToken;
      if (typeof token !== "string" || !token.trim() || token.length > 4096)
        throw new HttpError(400, "sessionToken must be a non-empty text", "invalid_session_token");
      backup.set({ sessionToken: token.trim() });
      return { status: 200, json: { sessionToken: token.trim() } };
    })
    .route("DELETE", "/auth/desktop-session", (req) => {
      guard(req);
      backup.set({ sessionToken: null });
      return { status: 200, json: { ok: true } };
    });

  return {
    session,
    deviceId,
    ticketValid(ticket) {
      sweep();
      return tickets.has(ticket) && !!verify(env, "vask-events", ticket);
    },
  };
}

/** Checks an event-stream ticket in another process (the engine): signature, audience and expiry. */
export function sseTicketClaims(env: NodeJS.ProcessEnv, ticket: string | undefined) {
  return verify(env, "vask-events", ticket);
}

/** The daemon access token's claims, for services that accept it as a bearer. */
export function accessTokenClaims(env: NodeJS.ProcessEnv, authorization: string | string[] | undefined) {
  return verify(env, "vask-daemon", bearer(authorization));
}
