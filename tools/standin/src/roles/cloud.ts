import { randomBytes } from "node:crypto";
import { HttpError, Service, originsFrom, type Request } from "../service.js";
import { USER_ID, bearer, verify, type Claims } from "../signing.js";
import { pointsLedger } from "./pointsLedger.js";
import { AccountStore, defaultPrivacy, type AccountUser, type Privacy } from "./accountStore.js";
import { registerCards, registerSocial } from "./cloudSocial.js";
import { registerSocialGraph } from "./cloudSocialGraph.js";

// The development cloud services the shell starts in dev: the account service ("vask-account") and
// the server ("vask-server"). The account service accepts only cloud tokens the daemon minted (their
// signature is checked, nothing is shared at run time); its data is per user, in memory.

export interface Caller {
  user: AccountUser;
  claims: Claims;
}

export type CallerOf = (req: Request) => Caller;

interface Order {
  id: string;
  userId: string;
  productId: string;
  channel: string;
  status: "pending_payment" | "paid" | "credited";
  qrCodeUrl: string;
  amount: string;
  points: number;
  createdAt: number;
}

interface QrTicket {
  ticketId: string;
  userId: string;
  pcName: string;
  createdAt: number;
  expiresIn: number;
}

const PRODUCTS = [
  { id: "points-600", name: "600 积分", price: "¥6.00", points: 600, bonusPoints: 0, enabled: true },
  { id: "points-3000", name: "3,000 积分", price: "¥30.00", points: 3000, bonusPoints: 300, enabled: true },
  { id: "points-9800", name: "9,800 积分", price: "¥98.00", points: 9800, bonusPoints: 1500, enabled: true },
  { id: "points-64800", name: "64,800 积分", price: "¥648.00", points: 64800, bonusPoints: 12000, enabled: false },
];
const CHANNELS = ["wechat", "alipay"];
const STATEMENT_ROWS = 57;
const AVATAR_MAX_BYTES = 2 * 1024 * 1024;
const AVATAR_TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif"];

function numberFrom(value: string | undefined, fallback: number): number {
  const n = Number(value);
  return value !== undefined && value !== "" && Number.isFinite(n) ? n : fallback;
}

type StatementRow = ReturnType<typeof statementFor>[number];

/** `count` token charges of an agent at work, one a second up to now, oldest first. */
function burstRows(count: number, firstId: number, balance: number): StatementRow[] {
  const now = Date.now();
  return Array.from({ length: count }, (_, k) => ({
    statement_id: firstId + k,
    occurred_at: new Date(now - (count - 1 - k) * 1000).toISOString(),
    amount_ucr: 1_000 + (k % 9) * 250,
    meter_key: "ai_tokens",
    model: k % 3 === 0 ? "" : "deepseek-v4-pro",
    reason: "AI 调用 deepseek-v4-pro（对话）",
    metered_unit: "token",
    metered_quantity: 400 + k,
    balance_after_credits: balance,
    service_id: "vask-agent",
  }));
}

/** Statement rows, newest first, as the billing service keeps them for one user. */
function statementFor(user: AccountUser, anchor: number) {
  const rows = [];
  let balance = user.balance;
  for (let i = 0; i < STATEMENT_ROWS; i++) {
    const kind = i % 4;
    const amount = kind === 3 ? -5_000_000 : (i % 7) * 130_000 + 90_000;
    rows.push({
      statement_id: 900_000 + STATEMENT_ROWS - i,
      occurred_at: new Date(anchor - i * 7 * 3_600_000).toISOString(),
      amount_ucr: amount,
      meter_key: ["ai_tokens", "ai_image", "ai_tokens", "recharge_bonus"][kind],
      model: kind === 0 ? "deepseek-v4-pro" : "",
      reason: [
        "AI 调用 deepseek-v4-pro（对话）",
        "AI 生成 2 张（seedream-4）",
        "AI 调用 qwen3-max（会话标题）",
        "充值赠送",
      ][kind],
      metered_unit: kind === 1 ? "image" : kind === 3 ? "" : "token",
      metered_quantity: kind === 1 ? 2 : kind === 3 ? 0 : 1200 + i * 37,
      balance_after_credits: balance,
      service_id: "vask-agent",
    });
    balance += amount / 1_000_000;
  }
  return rows;
}

/** The file part named `field` of a multipart body. */
function multipartFile(req: Request, field: string): { bytes: Buffer; type: string; filename: string } | undefined {
  const contentType = String(req.headers["content-type"] ?? "");
  const boundary = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  if (!/^multipart\/form-data/i.test(contentType) || !boundary) return undefined;
  const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const body = req.bytes;
  let start = body.indexOf(delimiter);
  while (start >= 0) {
    const next = body.indexOf(delimiter, start + delimiter.length);
    if (next < 0) break;
    const part = body.subarray(start + delimiter.length + 2, next - 2); // after CRLF, before CRLF
    const split = part.indexOf("\r\n\r\n");
    if (split >= 0) {
      const head = part.subarray(0, split).toString("utf8");
      const name = /name="([^"]*)"/i.exec(head)?.[1];
      if (name === field) {
        return {
          bytes: Buffer.from(part.subarray(split + 4)),
          type: /content-type:\s*([^\r\n;]+)/i.exec(head)?.[1]?.trim().toLowerCase() ?? "application/octet-stream",
          filename: /filename="([^"]*)"/i.exec(head)?.[1] ?? "",
        };
      }
    }
    start = next;
  }
  return undefined;
}

function placeholderAvatar(id: string): Buffer {
  const hue = Number(id.slice(-3)) % 360;
  return Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">` +
      `<rect width="128" height="128" rx="64" fill="hsl(${hue},55%,55%)"/>` +
      `<text x="64" y="80" font-size="44" text-anchor="middle" fill="#fff" font-family="sans-serif">${id.slice(-2)}</text></svg>`,
  );
}

/**
 * Environment: VASK_STANDIN_PAY_AFTER_MS (8000): a pending order reads "paid" at the first poll after
 * this long and "credited" (points added) at the next; negative keeps orders pending.
 * VASK_STANDIN_PAYMENT_GATEWAY=off gives "vask-pay://" order codes (payment not configured).
 * VASK_STANDIN_QR_STEP_MS (5000): a QR ticket reads "scanned" after one step, "confirmed" after two;
 * VASK_STANDIN_QR_TTL_S (120): its lifetime, after which polls answer 410.
 */
export function createAccount(env: NodeJS.ProcessEnv = process.env) {
  const service = new Service({ name: "account", allowedOrigins: originsFrom(env.VASK_STANDIN_ALLOWED_ORIGINS) });
  const store = new AccountStore();
  const orders = new Map<string, Order>();
  const tickets = new Map<string, QrTicket>();
  const anchors = new Map<string, number>();
  // Rows added by the control route, newest last; every account's statement shows them.
  const burst: StatementRow[] = [];
  const payAfter = numberFrom(env.VASK_STANDIN_PAY_AFTER_MS, 8000);
  const qrStep = numberFrom(env.VASK_STANDIN_QR_STEP_MS, 5000);
  const qrTtl = numberFrom(env.VASK_STANDIN_QR_TTL_S, 120);

  const caller: CallerOf = (req) => {
    const claims = verify(env, "vask-account", bearer(req.headers.authorization));
    if (!claims || !USER_ID.test(claims.sub)) throw new HttpError(401, "云端凭据无效或已过期", "invalid_token");
    return { user: store.ensure(claims.sub, claims.name), claims };
  };
  const ok = (json: unknown) => ({ status: 200, json });
  const input = (req: Request) =>
    req.body && typeof req.body === "object" ? (req.body as Record<string, unknown>) : {};

  const orderView = (order: Order) => {
    const { userId: _owner, ...view } = order;
    return view;
  };

  service
    .route("GET", "/health", () => ok({ ok: true, service: "vask-account" }))
    .route("GET", "/api/v1/user/profile", (req) => {
      const { user } = caller(req);
      return ok(store.profile(user));
    })
    .route("PATCH", "/api/v1/user/profile", (req) => {
      const { user } = caller(req);
      const nickname = input(req).nickname;
      if (typeof nickname !== "string" || !nickname.trim() || [...nickname.trim()].length > 32)
        throw new HttpError(400, "昵称需为 1 到 32 个字符", "invalid_nickname");
      user.nickname = nickname.trim();
      return ok(store.profile(user));
    })
    .route("POST", "/api/v1/user/avatar/upload", (req) => {
      const { user } = caller(req);
      const file = multipartFile(req, "avatar");
      if (!file || file.bytes.length === 0) throw new HttpError(400, "缺少头像文件（字段 avatar）", "avatar_missing");
      if (!AVATAR_TYPES.includes(file.type))
        throw new HttpError(415, "头像需为 PNG、JPEG、WebP 或 GIF 图片", "avatar_type");
      if (file.bytes.length > AVATAR_MAX_BYTES) throw new HttpError(413, "头像不能超过 2 MB", "avatar_too_large");
      const version = (user.upload?.version ?? 0) + 1;
      user.upload = { bytes: file.bytes, type: file.type, version };
      user.avatar = `/api/v1/public/users/${user.id}/avatar?v=${version}`;
      return ok({ avatar: user.avatar, user_id: user.id });
    })
    .route("GET", "/api/v1/public/users/:id/avatar", (_req, { id }) => {
      if (!USER_ID.test(id)) throw new HttpError(404, "no such user", "user_not_found");
      const upload = store.get(id)?.upload;
      const headers = { "cache-control": "public, max-age=60" };
      return upload
        ? { status: 200, bytes: upload.bytes, contentType: upload.type, headers }
        : { status: 200, bytes: placeholderAvatar(id), contentType: "image/svg+xml", headers };
    })
    .route("GET", "/api/v1/user/points", (req) => {
      const { user } = caller(req);
      return ok({ balance: pointsLedger.report(env, user.id, user.balance), user_id: user.id });
    })
    .route("GET", "/api/v1/billing/recharge-products", (req) => {
      caller(req);
      return ok(PRODUCTS);
    })
    .route("POST", "/api/v1/billing/payment-orders", (req) => {
      const { user } = caller(req);
      const { productId, channel } = input(req);
      const product = PRODUCTS.find((p) => p.id === productId && p.enabled);
      if (!product) throw new HttpError(400, "充值商品不存在或已下架", "product_unavailable");
      if (typeof channel !== "string" || !CHANNELS.includes(channel))
        throw new HttpError(400, "不支持的支付渠道", "channel_unsupported");
      const id = `po_${randomBytes(6).toString("hex")}`;
      const order: Order = {
        id,
        userId: user.id,
        productId: product.id,
        channel,
        status: "pending_payment",
        qrCodeUrl:
          env.VASK_STANDIN_PAYMENT_GATEWAY === "off"
            ? `vask-pay://unconfigured/${id}`
            : `https://pay.example/qr/${id}?channel=${channel}`,
        amount: product.price,
        points: product.points + product.bonusPoints,
        createdAt: Date.now(),
      };
      orders.set(id, order);
      return ok(orderView(order));
    })
    .route("GET", "/api/v1/billing/payment-orders/:id", (req, { id }) => {
      const { user } = caller(req);
      const order = orders.get(id);
      if (!order || order.userId !== user.id) throw new HttpError(404, "订单不存在", "order_not_found");
      if (order.status === "paid") {
        order.status = "credited";
        user.balance += order.points;
        pointsLedger.report(env, user.id, user.balance);
      } else if (order.status === "pending_payment" && payAfter >= 0 && Date.now() - order.createdAt >= payAfter) {
        order.status = "paid";
      }
      return ok(orderView(order));
    })
    .route("GET", "/api/v1/billing/statement", (req) => {
      const { user } = caller(req);
      if (!anchors.has(user.id)) anchors.set(user.id, Date.now() - 3_600_000);
      const limitText = req.query.get("limit");
      const limit = Math.min(100, Math.max(1, limitText ? Number(limitText) || 20 : 20));
      const cursor = req.query.get("cursor");
      if (cursor && !/^\d+$/.test(cursor)) throw new HttpError(400, "invalid cursor", "invalid_cursor");
      const serviceId = req.query.get("service_id");
      const rows = [...burst].reverse().concat(statementFor(user, anchors.get(user.id)!)).filter(
        (row) => (!cursor || row.statement_id < Number(cursor)) && (!serviceId || row.service_id === serviceId),
      );
      const items = rows.slice(0, limit);
      const more = rows.length > limit;
      return ok({ items, has_more: more, next_cursor: more ? String(items[items.length - 1].statement_id) : null });
    })
    .route("GET", "/api/v1/device-sessions", (req) => {
      const { claims } = caller(req);
      const now = Math.floor(Date.now() / 1000);
      return ok({
        items: [
          {
            device_id: claims.device_id,
            device_name: typeof claims.device_name === "string" ? claims.device_name : "Vask Desktop",
            platform: "linux",
            status: "active",
            last_seen_at: now,
            last_login_at: now - 86_400,
          },
          {
            device_id: "dev-phone-01",
            device_name: "iPhone 15 Pro",
            platform: "ios",
            status: "active",
            last_seen_at: now - 7_200,
          },
          {
            device_id: "dev-mac-02",
            device_name: "MacBook Air",
            platform: "macos",
            status: "offline",
            last_login_at: now - 9 * 86_400,
          },
        ],
      });
    })
    .route("POST", "/api/v1/auth/qr/ticket", (req) => {
      const { user } = caller(req);
      const pcName = input(req).pcName;
      const ticket: QrTicket = {
        ticketId: `qr_${randomBytes(9).toString("base64url")}`,
        userId: user.id,
        pcName: typeof pcName === "string" ? pcName.slice(0, 64) : "",
        createdAt: Date.now(),
        expiresIn: qrTtl,
      };
      tickets.set(ticket.ticketId, ticket);
      return ok({ ticketId: ticket.ticketId, expiresIn: ticket.expiresIn, status: "new" });
    })
    .route("GET", "/api/v1/auth/qr/ticket/:id", (req, { id }) => {
      const { user } = caller(req);
      const ticket = tickets.get(id);
      if (!ticket || ticket.userId !== user.id) throw new HttpError(404, "二维码不存在", "ticket_not_found");
      const age = Date.now() - ticket.createdAt;
      const steps = qrStep > 0 ? Math.floor(age / qrStep) : 0;
      if (steps < 2 && age >= ticket.expiresIn * 1000) throw new HttpError(410, "二维码已过期", "ticket_expired");
      const status = steps >= 2 ? "confirmed" : steps === 1 ? "scanned" : "new";
      return ok({
        ticketId: id,
        expiresIn: ticket.expiresIn,
        status,
        ...(steps >= 1 ? { deviceName: "iPhone 15 Pro" } : {}),
      });
    })
    .route("PUT", "/api/v1/user/privacy", (req) => {
      const { user } = caller(req);
      const patch = input(req);
      const next: Privacy = { ...user.privacy };
      const choices: Record<string, readonly unknown[]> = {
        is_private: [true, false],
        cards_from: ["everyone", "friends"],
        presence_visible: ["friends", "none"],
        searchable_phone: [true, false],
        searchable_vask_id: [true, false],
      };
      for (const key of Object.keys(defaultPrivacy()) as Array<keyof Privacy>) {
        if (!(key in patch)) continue;
        if (!choices[key].includes(patch[key])) throw new HttpError(400, `${key} 的取值无效`, "invalid_privacy");
        (next as unknown as Record<string, unknown>)[key] = patch[key];
      }
      user.privacy = next;
      return ok({ ...next });
    });
  registerSocial(service, store, caller);
  registerCards(service, store, caller);
  registerSocialGraph(service, store, caller);

  // A busy agent: `count` statement rows appear at once (POST /__standin/statement/rows {count}).
  service.controlRoute("POST", "/__standin/statement/rows", (body) => {
    const count = Number((body as { count?: unknown } | null)?.count);
    if (!Number.isInteger(count) || count < 1 || count > 10_000) throw new HttpError(400, "count must be 1..10000");
    burst.push(...burstRows(count, 2_000_000 + burst.length, 100));
    return ok({ rows: burst.length });
  });

  return { service, store };
}

/** The server: health and the tips the new-session screen rotates through. */
export function createServer(env: NodeJS.ProcessEnv = process.env) {
  const service = new Service({ name: "server", allowedOrigins: originsFrom(env.VASK_STANDIN_ALLOWED_ORIGINS) });
  service
    .route("GET", "/health", () => ({ status: 200, json: { ok: true, service: "vask-server" } }))
    .route("GET", "/api/v1/prompt-tips/new-session", () => ({
      status: 200,
      json: {
        items: [
          { id: "tip-weekly", text: "把这周的提交记录整理成一份周报" },
          { id: "tip-review", text: "审查当前分支的改动，指出可能的问题" },
          { id: "tip-tests", text: "为最近修改的模块补充单元测试" },
          { id: "tip-explain", text: "用三句话解释这个项目的目录结构" },
        ],
      },
    }));
  return { service };
}
