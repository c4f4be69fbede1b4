import { randomBytes, randomUUID } from "node:crypto";
import type { Service } from "../service.js";
import type { FriendDesktop } from "./daemonFriends.js";
import { FriendError, type FriendWorld } from "./friendWorld.js";

// Manual device grants: the user sets up a verification credential once, then grants a friend's
// device (named by its pasted card) text access to this device. Each step is confirmed on a local
// verification page that the daemon serves at "/" with the step's secret in the fragment. A pair
// granted from both sides can see each other's devices.

const SESSION_TTL_MS = 5 * 60_000;
const GRANT_TTL_MS = 24 * 3_600_000;

interface Grant {
  id: string;
  revision: number;
  revokedAt: string | null;
  proposal: { peer: { accountId: string; deviceId: string; keyId: string }; validUntil: string };
}

interface DeviceManual {
  humanKeyRegistered: boolean;
  grants: Grant[];
  localTrust: Array<{ id: string; revoked: boolean; revision: number }>;
}

interface Session {
  id: string;
  secret: string;
  kind: "human.register" | "human.grant";
  owner: string;
  deviceId: string;
  peer: Grant["proposal"]["peer"] | null;
  revision: number;
  expiresAt: number;
  state: "pending" | "completed" | "failed" | "expired";
}

// Shared by the desktops of one world: each side's grants decide whether the pair sees the other.
const manualOf = new WeakMap<FriendWorld, Map<string, DeviceManual>>();

export function registerFriendManual(service: Service, desktop: FriendDesktop) {
  const world = desktop.world;
  if (!manualOf.has(world)) manualOf.set(world, new Map());
  const states = manualOf.get(world)!;
  const sessions = new Map<string, Session>();
  const stateOf = (account: string, deviceId: string) => {
    const key = `${account}/${deviceId}`;
    if (!states.has(key)) states.set(key, { humanKeyRegistered: false, grants: [], localTrust: [] });
    return states.get(key)!;
  };
  const ownDevice = (me: string) => {
    const device = world.device(me, desktop.deviceId());
    if (!device || device.revokedAt !== null) throw new FriendError("friend_key_not_initialized", 409);
    return device;
  };
  const activeGrant = (from: DeviceManual, to: { accountId: string; deviceId: string }) =>
    from.grants.find(
      (g) =>
        !g.revokedAt &&
        Date.parse(g.proposal.validUntil) > Date.now() &&
        g.proposal.peer.accountId === to.accountId &&
        g.proposal.peer.deviceId === to.deviceId,
    );
  /** Opens each device of the pair to the other account while both sides grant it, and closes it otherwise. */
  const relink = (me: string, myDeviceId: string, peer: { accountId: string; deviceId: string }) => {
    const mine = world.device(me, myDeviceId);
    const theirs = world.device(peer.accountId, peer.deviceId);
    if (!mine || !theirs) return;
    const forward = activeGrant(stateOf(me, myDeviceId), peer);
    const backward = activeGrant(stateOf(peer.accountId, peer.deviceId), { accountId: me, deviceId: myDeviceId });
    mine.shares = mine.shares.filter((s) => s.peer !== peer.accountId);
    theirs.shares = theirs.shares.filter((s) => s.peer !== me);
    if (forward && backward) {
      const validUntil = Math.min(Date.parse(forward.proposal.validUntil), Date.parse(backward.proposal.validUntil));
      mine.shares.push({ peer: peer.accountId, createdAt: Date.now(), validUntil });
      theirs.shares.push({ peer: me, createdAt: Date.now(), validUntil });
    }
    world.commit(me, peer.accountId);
  };
  const complete = (session: Session) => {
    const state = stateOf(session.owner, session.deviceId);
    if (session.kind === "human.register") state.humanKeyRegistered = true;
    else {
      const peer = session.peer!;
      let grant = state.grants.find(
        (g) => g.proposal.peer.accountId === peer.accountId && g.proposal.peer.deviceId === peer.deviceId,
      );
      if (!grant) {
        grant = { id: randomUUID(), revision: 0, revokedAt: null, proposal: { peer, validUntil: "" } };
        state.grants.push(grant);
      }
      grant.revision += 1;
      grant.revokedAt = null;
      grant.proposal = { peer, validUntil: new Date(Date.now() + GRANT_TTL_MS).toISOString() };
      state.localTrust = state.localTrust.filter((t) => t.id !== grant!.id);
      state.localTrust.push({ id: grant.id, revoked: false, revision: grant.revision });
      relink(session.owner, session.deviceId, peer);
    }
    session.state = "completed";
  };

  service
    .route("GET", "/frends/manual/current", (req) =>
      desktop.answer(() => {
        const me = desktop.owner(req);
        const device = world.device(me, desktop.deviceId());
        const state = stateOf(me, desktop.deviceId());
        return {
          bundle: device && device.revokedAt === null ? device.card : null,
          grants: { humanKeyRegistered: state.humanKeyRegistered, items: state.grants },
          localTrust: state.localTrust,
        };
      }),
    )
    .route("POST", "/frends/manual/begin", (req) =>
      desktop.answer(() => {
        const me = desktop.owner(req);
        const device = ownDevice(me);
        const body = (req.body ?? {}) as Record<string, unknown>;
        const kind = body.kind;
        if (kind !== "human.register" && kind !== "human.grant") throw new FriendError("invalid_request");
        const state = stateOf(me, device.deviceId);
        let peer: Session["peer"] = null;
        let revision = 0;
        if (kind === "human.grant") {
          if (!state.humanKeyRegistered) throw new FriendError("friend_human_key_required", 409);
          const card = (body.peer ?? {}) as Record<string, unknown>;
          const theirs =
            typeof card.accountId === "string" && typeof card.deviceId === "string"
              ? world.device(card.accountId, card.deviceId)
              : undefined;
          if (
            !theirs ||
            theirs.revokedAt !== null ||
            card.realm !== world.realm ||
            card.keyId !== theirs.card.keyId ||
            !world.areFriends(me, theirs.accountId)
          )
            throw new FriendError("invalid_friend_protocol", 400);
          peer = { accountId: theirs.accountId, deviceId: theirs.deviceId, keyId: theirs.card.keyId };
          const existing = state.grants.find(
            (g) => g.proposal.peer.accountId === peer!.accountId && g.proposal.peer.deviceId === peer!.deviceId,
          );
          revision = existing?.revision ?? 0;
          if (body.revision !== revision) throw new FriendError("friend_trust_conflict", 409);
        }
        const session: Session = {
          id: randomUUID(),
          secret: randomBytes(32).toString("base64url"),
          kind,
          owner: me,
          deviceId: device.deviceId,
          peer,
          revision,
          expiresAt: Date.now() + SESSION_TTL_MS,
          state: "pending",
        };
        sessions.set(session.id, session);
        return {
          id: session.id,
          url: `http://localhost:${service.port}/#${session.secret}`,
          expiresAt: new Date(session.expiresAt).toISOString(),
        };
      }),
    )
    .route("GET", "/frends/manual/status/:id", (req, { id }) =>
      desktop.answer(() => {
        const me = desktop.owner(req);
        const session = sessions.get(id);
        if (!session || session.owner !== me) throw new FriendError("friend_manual_not_found", 404);
        if (session.state === "pending" && session.expiresAt <= Date.now()) session.state = "expired";
        return { state: session.state };
      }),
    )
    .route("POST", "/frends/manual/revoke", (req) =>
      desktop.answer(() => {
        const me = desktop.owner(req);
        const { id, revision } = (req.body ?? {}) as Record<string, unknown>;
        const state = stateOf(me, desktop.deviceId());
        const grant = state.grants.find((g) => g.id === id);
        if (!grant) throw new FriendError("friend_grant_not_found", 404);
        if (grant.revision !== revision) throw new FriendError("friend_trust_conflict", 409);
        grant.revokedAt = new Date().toISOString();
        for (const trust of state.localTrust) if (trust.id === grant.id) trust.revoked = true;
        relink(me, desktop.deviceId(), grant.proposal.peer);
        return { id: grant.id, revokedAt: grant.revokedAt };
      }),
    )
    // The confirmation of the daemon's verification page (shareVerifyPage.ts) for these steps.
    .route("POST", "/frends/manual-page/confirm", (req) => {
      const secret = (req.body as { secret?: unknown } | undefined)?.secret;
      const session = [...sessions.values()].find((s) => typeof secret === "string" && s.secret === secret);
      if (!session || session.state !== "pending" || session.expiresAt <= Date.now())
        return { status: 410, json: { ok: false, error: { code: "challenge_expired" } } };
      complete(session);
      return { status: 200, json: { ok: true } };
    });

  /** Completes the pending step whose secret this is, as the user's click on its page would. */
  const confirmSecret = (secret: string): boolean => {
    const session = [...sessions.values()].find((s) => s.secret === secret && s.state === "pending");
    if (!session) return false;
    complete(session);
    return true;
  };
  return {
    confirmSecret,
    /** Completes the pending step whose page `url` names. */
    confirm: (url: string) => confirmSecret(new URL(url).hash.slice(1)),
  };
}
