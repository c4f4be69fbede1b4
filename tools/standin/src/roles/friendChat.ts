import { createHash, randomBytes, randomUUID } from "node:crypto";
import type { Request, Service } from "../service.js";
import type { FriendDesktop } from "./daemonFriends.js";
import { type DeviceRecord, FriendError, type FriendWorld, SEEDED_DEVICE, SEEDED_FRIEND } from "./friendWorld.js";

// One desktop's chat and reception routes beyond messaging: readiness ("prepare"), the account's
// own devices and their names, sharing this desktop with a friend (begun here, confirmed on a
// local verification page whose fragment reaches the stand-in through a control route), the AI
// reception's instructions, the execution catalog a sender picks from, the receipts of a friend
// session, and asking for a direct link. Connection modes are per device target.

const MAX_ATTACHMENT_BYTES = 10_737_418_240;
const SHARE_VERIFY_MS = 10 * 60_000;
const PERMANENT_UNTIL = 253_402_300_799_000;
const DAY_MS = 86_400_000;
const DURATIONS: Record<string, number | null> = { permanent: null, month: 30 * DAY_MS, "half-year": 180 * DAY_MS };
const MAX_NAME = 64;
const MAX_PROMPT = 6_000;
const DIRECT_AFTER_MS = 300;

export const SEEDED_FRIEND_SESSION = "friend-20001-lzx-studio";

const digest = (text: string) => createHash("sha256").update(text).digest("hex");

interface PendingShare {
  id: string;
  token: string;
  owner: string;
  deviceId: string;
  peer: string;
  duration: string;
  expiresAt: number;
  state: "pending" | "completed" | "failed";
}

interface ChatState {
  shares: Map<string, PendingShare>;
  policies: Map<string, { prompt: string; revision: number }>;
  modes: Map<string, string>;
}

const states = new WeakMap<FriendWorld, ChatState>();
function stateOf(world: FriendWorld): ChatState {
  let state = states.get(world);
  if (!state) {
    state = {
      shares: new Map(),
      policies: new Map(),
      modes: new Map([[`${SEEDED_FRIEND}/${SEEDED_DEVICE}`, "direct"]]),
    };
    states.set(world, state);
  }
  return state;
}

/** The connection mode a desktop reports for a device target: "fallback" until a link is made. */
export function connectionModeOf(world: FriendWorld, target: string): string {
  return stateOf(world).modes.get(target) ?? "fallback";
}

function displayableName(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const name = value.trim();
  if (name === "" || [...name].length > MAX_NAME || /[\p{Cc}\p{Cf}]/u.test(name)) return null;
  return name;
}

/** What the seeded friend's device offers to run a task with. */
function executionCatalog(target: string) {
  const workspace = (name: string, description: string) => ({ id: digest(`${target}|ws|${name}`), name, description });
  const model = (name: string, levels: string[], vision: boolean) => ({
    id: digest(`${target}|model|${name}`),
    name,
    vision,
    reasoningLevels: levels,
    defaultThinking: levels.length ? levels[Math.floor(levels.length / 2)] : null,
  });
  const workspaces = [workspace("工作室", "林知夏的项目"), workspace("notes", "")];
  const models = [model("rivivu-pro", ["low", "medium", "high"], true), model("rivivu-lite", [], false)];
  return {
    catalog: {
      workspaces,
      models,
      defaults: { workspaceId: workspaces[0].id, modelRef: models[0].id, thinkingLevel: "medium" },
    },
  };
}

export function registerFriendChat(service: Service, desktop: FriendDesktop) {
  const { world } = desktop;
  const state = stateOf(world);

  const fields = (req: Request): Record<string, unknown> => {
    const value = req.body;
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw new FriendError("invalid_request");
    return value as Record<string, unknown>;
  };
  const route = (method: string, path: string, run: (me: string, req: Request, tail: string) => unknown) =>
    service.route(method, path, (req, params) =>
      desktop.answer(() => run(desktop.owner(req), req, Object.values(params ?? {})[0] ?? "")),
    );

  const localDevice = (me: string): DeviceRecord =>
    world.ensureDevice(me, desktop.deviceId(), `Vask Desktop ${desktop.deviceId().slice(-4)}`);

  function confirm(token: string): boolean {
    const share = [...state.shares.values()].find((s) => s.token === token);
    if (!share || share.state !== "pending" || share.expiresAt <= Date.now()) return false;
    const device = world.device(share.owner, share.deviceId);
    if (!device || device.revokedAt !== null || !world.areFriends(share.owner, share.peer)) {
      share.state = "failed";
      return false;
    }
    const now = Date.now();
    const span = DURATIONS[share.duration];
    const previous = device.shares.find((s) => s.peer === share.peer);
    device.shares = device.shares.filter((s) => s.peer !== share.peer);
    device.shares.push({
      peer: share.peer,
      createdAt: now,
      validUntil: span === null ? PERMANENT_UNTIL : now + span,
      id: share.id,
      revision: (previous?.revision ?? 0) + 1,
    });
    share.state = "completed";
    world.notify(share.owner, "friend.device.shared", share.peer);
    world.notify(share.peer, "friend.device.available", share.owner);
    world.commit(share.owner, share.peer);
    return true;
  }

  route("POST", "/frends/chat/prepare", (me) => {
    localDevice(me);
    world.commit(me);
    return {
      accountId: me,
      ready: true,
      attachments: true,
      maxAttachmentBytes: MAX_ATTACHMENT_BYTES,
      durablePending: true,
      pendingStorageIdentity: `pending-${desktop.deviceId()}`,
    };
  });

  route("GET", "/frends/chat/me", (me) => {
    const now = Date.now();
    const devices = world.data.devices
      .filter((d) => d.accountId === me)
      .map((d) => ({
        deviceId: d.deviceId,
        name: d.name,
        local: d.deviceId === desktop.deviceId(),
        revoked: d.revokedAt !== null,
        canShare: d.deviceId === desktop.deviceId() && d.revokedAt === null,
        shares: [
          ...d.shares.map((s) => ({
            id: s.id ?? digest(`${d.deviceId}|${s.peer}`).slice(0, 32),
            peer: s.peer,
            localConfirmed: true,
            revoked: false,
            validUntil: s.validUntil,
            revision: s.revision ?? 1,
          })),
          ...[...state.shares.values()]
            .filter((p) => p.owner === me && p.deviceId === d.deviceId && p.state === "pending" && p.expiresAt > now)
            .filter((p) => !d.shares.some((s) => s.peer === p.peer))
            .map((p) => ({
              id: p.id,
              peer: p.peer,
              localConfirmed: false,
              revoked: false,
              validUntil: 0,
              revision: 0,
            })),
        ],
      }));
    return { accountId: me, devices };
  });

  route("POST", "/frends/chat/device/name", (me, req) => {
    const { deviceId, name, expectedName } = fields(req);
    const device = typeof deviceId === "string" ? world.device(me, deviceId) : undefined;
    if (!device || device.revokedAt !== null) throw new FriendError("friend_device_not_found", 404);
    const next = displayableName(name);
    if (next === null) throw new FriendError("friend_device_name_invalid");
    if (expectedName !== device.name) throw new FriendError("friend_device_name_conflict", 409);
    device.name = next;
    world.commit(me, ...device.shares.map((s) => s.peer));
    return { deviceId: device.deviceId, name: device.name };
  });

  route("POST", "/frends/chat/share/begin", (me, req) => {
    const body = fields(req);
    const peer = typeof body.peer === "string" ? body.peer : "";
    if (!world.areFriends(me, peer)) throw new FriendError("friend_not_found", 404);
    if (typeof body.duration !== "string" || !Object.hasOwn(DURATIONS, body.duration))
      throw new FriendError("invalid_request");
    const device = localDevice(me);
    const share: PendingShare = {
      id: randomUUID(),
      token: randomBytes(32).toString("base64url"),
      owner: me,
      deviceId: device.deviceId,
      peer,
      duration: body.duration,
      expiresAt: Date.now() + SHARE_VERIFY_MS,
      state: "pending",
    };
    state.shares.set(share.id, share);
    world.commit(me);
    return { id: share.id, url: `http://localhost:${service.port}/#${share.token}`, expiresAt: share.expiresAt };
  });

  service.route("GET", "/frends/chat/share/status/:id", (req, params) =>
    desktop.answer(() => {
      const me = desktop.owner(req);
      const share = state.shares.get(String(params?.id ?? "").toLowerCase());
      if (!share || share.owner !== me) throw new FriendError("friend_share_not_found", 404);
      const expired = share.state === "pending" && share.expiresAt <= Date.now();
      return { id: share.id, state: expired ? "expired" : share.state };
    }),
  );

  route("POST", "/frends/chat/share/revoke", (me, req) => {
    const { id, revision } = fields(req);
    for (const device of world.data.devices.filter((d) => d.accountId === me)) {
      const share = device.shares.find((s) => (s.id ?? digest(`${device.deviceId}|${s.peer}`).slice(0, 32)) === id);
      if (!share) continue;
      if (revision !== (share.revision ?? 1)) throw new FriendError("friend_share_permission_changed", 409);
      device.shares = device.shares.filter((s) => s !== share);
      world.notify(me, "friend.device.revoked", share.peer);
      world.notify(share.peer, "friend.device.revoked", me);
      world.commit(me, share.peer);
      return { revoked: true };
    }
    throw new FriendError("friend_share_not_found", 404);
  });

  route("GET", "/frends/reception/policy", (me) => state.policies.get(me) ?? { prompt: "", revision: 0 });
  route("POST", "/frends/reception/policy", (me, req) => {
    const { revision, prompt } = fields(req);
    const current = state.policies.get(me) ?? { prompt: "", revision: 0 };
    if (typeof prompt !== "string" || prompt.trim() === "" || prompt.length > MAX_PROMPT)
      throw new FriendError("invalid_request");
    if (revision !== current.revision) throw new FriendError("friend_policy_conflict", 409);
    const next = { prompt, revision: current.revision + 1 };
    state.policies.set(me, next);
    return { revision: next.revision };
  });

  route("POST", "/frends/reception/execution-catalog", (me, req) => {
    const { to } = fields(req);
    const target = typeof to === "string" ? /^(\d{1,19})\/([A-Za-z0-9][A-Za-z0-9_-]{0,127})$/.exec(to) : null;
    const device = target ? world.device(target[1], target[2]) : undefined;
    if (!device || !world.deviceOpenTo(device, me)) throw new FriendError("friend_device_unavailable", 409);
    const answer = executionCatalog(String(to));
    return { ...answer, revision: digest(JSON.stringify(answer.catalog)) };
  });

  route("POST", "/frends/reception/connection/open", (me, req) => {
    const { to } = fields(req);
    if (typeof to !== "string") throw new FriendError("invalid_request");
    desktop.recipient(me, to);
    if (connectionModeOf(world, to) === "fallback") {
      state.modes.set(to, "connecting");
      setTimeout(() => {
        if (state.modes.get(to) !== "connecting") return;
        state.modes.set(to, "direct");
        world.commit(me);
      }, DIRECT_AFTER_MS).unref();
    }
    return { mode: connectionModeOf(world, to) };
  });

  route("POST", "/frends/reception/view", (me, req) => {
    const { sessionId } = fields(req);
    if (typeof sessionId !== "string" || sessionId === "") throw new FriendError("invalid_request");
    const receipts = world.data.messages.filter(
      (m) => m.agent?.sessionId === sessionId && world.thread(m.thread) !== undefined,
    );
    const items = receipts.map((m) => ({
      phase: m.agent?.phase ?? "request",
      createdAt: new Date(m.createdAt).toISOString(),
      text: m.text,
    }));
    if (sessionId === SEEDED_FRIEND_SESSION && items.length === 0) {
      const at = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();
      items.push(
        { phase: "request", createdAt: at(30), text: "林知夏：帮我看看周报草稿还缺什么" },
        { phase: "reviewing", createdAt: at(29), text: "正在判断这项请求。" },
        { phase: "completed", createdAt: at(27), text: "周报缺少下周计划和风险两节。" },
      );
    }
    const jobs = items.length
      ? [{ state: items[items.length - 1].phase === "completed" ? "completed" : "running" }]
      : [];
    void me;
    return { items, jobs };
  });

  service
    .controlRoute("POST", "/__standin/friends/share/confirm", (body) => {
      const token = (body as { token?: unknown } | undefined)?.token;
      const ok = typeof token === "string" && confirm(token.replace(/^#/, ""));
      return { status: ok ? 200 : 404, json: { ok } };
    })
    .controlRoute("POST", "/__standin/friends/connection", (body) => {
      const { target, mode } = (body ?? {}) as Record<string, unknown>;
      if (typeof target !== "string" || typeof mode !== "string")
        return { status: 400, json: { ok: false, error: "target and mode are needed" } };
      state.modes.set(target, mode);
      return { status: 200, json: { ok: true } };
    });

  return { confirm, modes: state.modes };
}
