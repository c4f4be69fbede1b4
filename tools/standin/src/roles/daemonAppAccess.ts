import { tokenGuard } from "../local-token.js";
import { HttpError, type Reply, type Request, type Service } from "../service.js";
import type { DaemonAuth } from "./daemonAuth.js";
import { APP_ID, type DaemonExtensions } from "./daemonExtensions.js";

// Who may use a private app: the marketplace's access list of an app the signed-in user published,
// relayed by the daemon. Visibility lives on the marketplace entry, so the lists see a change at
// once; the grants are kept per app for the stand-in's life.

interface Grant {
  user_id: string;
  display_name: string;
  phone_hint: string;
}

/** The accounts the marketplace knows by phone number. */
const REGISTERED: Record<string, { user_id: string; display_name: string }> = {
  "13800000001": { user_id: "u-2001", display_name: "林小满" },
  "13800000002": { user_id: "u-2002", display_name: "周一舟" },
  "13800000003": { user_id: "u-2003", display_name: "" },
  "13800000004": { user_id: "u-2004", display_name: "陈默" },
  "13800000005": { user_id: "u-2005", display_name: "许知远" },
  "13800000006": { user_id: "u-2006", display_name: "王一" },
  "13800000007": { user_id: "u-2007", display_name: "李二" },
};

const hint = (phone: string) => `${phone.slice(0, 3)}****${phone.slice(-4)}`;
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

export function registerDaemonAppAccess(
  service: Service,
  env: NodeJS.ProcessEnv,
  deps: { auth: DaemonAuth; extensions: DaemonExtensions },
) {
  const guard = tokenGuard(env, "local_auth_required");
  const grants = new Map<string, Grant[]>();

  const ownedEntries = (id: string) => {
    if (!APP_ID.test(id)) throw new HttpError(400, "应用ID无效", "invalid_plugin_id");
    if (!deps.auth.session()) throw new HttpError(401, "请先登录", "NEED_LOGIN");
    const entries = deps.extensions.state.get().market.filter((e) => e.id === id);
    if (!entries.some((e) => e.listed)) throw new HttpError(404, "应用未发布", "APP_NOT_PUBLISHED");
    if (!entries.some((e) => e.owned)) throw new HttpError(403, "只有应用作者可以管理访问权限", "APP_OWNER_REQUIRED");
    return entries;
  };
  const record = (id: string) => {
    const entries = ownedEntries(id);
    return {
      visibility: entries.some((e) => e.visibility === "private") ? "private" : "public",
      grants: grants.get(id) ?? [],
    };
  };

  function change(id: string, body: unknown): void {
    const entries = ownedEntries(id);
    if (!isObject(body)) throw new HttpError(400, "缺少修改内容", "bad_request");
    if (body.visibility === "public" || body.visibility === "private") {
      for (const entry of entries) entry.visibility = body.visibility;
      deps.extensions.state.set(deps.extensions.state.get());
      return;
    }
    const list = grants.get(id) ?? [];
    if (typeof body.grantPhone === "string") {
      const phone = body.grantPhone.trim();
      const account = REGISTERED[phone];
      if (!account) throw new HttpError(404, "该手机号尚未注册", "PHONE_NOT_REGISTERED");
      if (!list.some((g) => g.user_id === account.user_id)) list.push({ ...account, phone_hint: hint(phone) });
      grants.set(id, list);
      return;
    }
    if (typeof body.revokeUserId === "string") {
      grants.set(
        id,
        list.filter((g) => g.user_id !== body.revokeUserId),
      );
      return;
    }
    throw new HttpError(400, "不支持的修改", "bad_request");
  }

  // Failures carry only their code, as the marketplace's do: the interface words them.
  const answer = (req: Request, run: () => unknown): Reply => {
    guard(req);
    try {
      return { status: 200, json: { ok: true, data: run() } };
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      return { status: error.status, json: { ok: false, error: error.code } };
    }
  };

  service.route("GET", "/ext/market/access/:id", (req, { id }) => answer(req, () => record(id)));
  service.route("PUT", "/ext/market/access/:id", (req, { id }) =>
    answer(req, () => {
      change(id, req.body);
      return record(id);
    }),
  );

  const reset = () => grants.clear();
  service.controlRoute("POST", "/__standin/app-access/reset", () => {
    reset();
    return { status: 200, json: { ok: true } };
  });
  return { grants, reset };
}
