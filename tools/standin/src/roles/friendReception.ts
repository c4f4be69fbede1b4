import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Reply, Request, Service } from "../service.js";
import type { FriendDesktop } from "./daemonFriends.js";
import { FileStoreError, FriendFiles } from "./friendFiles.js";
import { type AttachmentRecord, FriendError, type FriendWorld, type MessageRecord } from "./friendWorld.js";

// One desktop's reception side of the friend service: the key that seals the page's waiting
// messages, sends with files (rate limit and idempotency are the world's, shared with "send"),
// uploads of dropped files (the world's upload store), the bytes of attachments, and the local
// cache the storage panel lists. Attachments live in the world's file store, so a file one account
// sends is the same bytes another desktop of the process fetches.

const MAX_FILE_BYTES = 10 * 1024 ** 3;

const KINDS: Record<string, [kind: string, mime: string]> = {
  png: ["image", "image/png"],
  jpg: ["image", "image/jpeg"],
  jpeg: ["image", "image/jpeg"],
  gif: ["image", "image/gif"],
  webp: ["image", "image/webp"],
  avif: ["image", "image/avif"],
  mp4: ["video", "video/mp4"],
  webm: ["video", "video/webm"],
  mov: ["video", "video/quicktime"],
};

export function kindOf(name: string): [kind: string, mime: string] {
  const dot = name.lastIndexOf(".");
  return (dot >= 0 && KINDS[name.slice(dot + 1).toLowerCase()]) || ["file", "application/octet-stream"];
}

/** What each account's desktops fetched: received copies, by "<request>/<file id>". */
const fetchedBy = new WeakMap<FriendWorld, Map<string, Set<string>>>();
const fetched = (world: FriendWorld, account: string): Set<string> => {
  let byAccount = fetchedBy.get(world);
  if (!byAccount) fetchedBy.set(world, (byAccount = new Map()));
  let keys = byAccount.get(account);
  if (!keys) byAccount.set(account, (keys = new Set()));
  return keys;
};

/** A message's attachments as the listing shows them to `viewer`, with each one's transfer state. */
export function attachmentView(world: FriendWorld, viewer: string, m: MessageRecord) {
  const mine = m.from === viewer;
  const attachments = m.attachments.map((a) => ({ id: a.fileId, name: a.name, kind: kindOf(a.name)[0], size: a.size }));
  const attachmentStates = Object.fromEntries(
    m.attachments.map((a) => {
      const here = mine || fetched(world, viewer).has(`${m.requestId}/${a.fileId}`);
      return [a.fileId, { state: here ? "ready" : "waiting", receivedBytes: here ? a.size : 0, error: null }];
    }),
  );
  return { attachments, attachmentStates };
}

const isSize = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0 && value <= MAX_FILE_BYTES;

export function registerFriendReception(service: Service, desktop: FriendDesktop) {
  const { world } = desktop;
  // Uploads prepared through this desktop: its "selected" cache.
  const begun = new Set<string>();
  const preparedBy = (me: string) =>
    [...begun].flatMap((id) => {
      try {
        return [world.files.upload(me, id)];
      } catch {
        return [];
      }
    });

  const fields = (req: Request): Record<string, unknown> => {
    const value = req.body;
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw new FriendError("invalid_request");
    return value as Record<string, unknown>;
  };
  const route = (
    method: string,
    tail: string,
    run: (me: string, req: Request, params: Record<string, string>) => unknown,
  ) =>
    service.route(method, `/frends/reception/${tail}`, (req, params) =>
      desktop.answer(() => {
        try {
          return run(desktop.owner(req), req, params);
        } catch (error) {
          if (error instanceof FileStoreError) throw new FriendError(error.code, error.status);
          throw error;
        }
      }),
    );

  /** The attachment a request names, if `me` takes part in its message. */
  const attachmentOf = (
    me: string,
    req: Request,
  ): { message: MessageRecord; file: AttachmentRecord; bytes: Buffer } => {
    const { request, attachment } = fields(req);
    const message = world.data.messages.find((m) => m.requestId === request);
    const thread = message && world.thread(message.thread);
    const file = message?.attachments.find((a) => a.fileId === attachment);
    const bytes = file && world.files.read(file.fileId);
    const party =
      thread && (thread.kind === "person" ? [thread.a, thread.b] : [thread.client, thread.owner]).includes(me);
    if (!message || !file || !bytes || !party) throw new FriendError("friend_attachment_not_found", 404);
    return { message, file, bytes };
  };
  const localCopy = (file: AttachmentRecord, bytes: Buffer): string => {
    const dir = path.join(os.tmpdir(), "vask-standin-friend-files", file.fileId);
    const target = path.join(dir, path.basename(file.name) || file.fileId);
    if (!fs.existsSync(target)) {
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(target, bytes);
    }
    return target;
  };

  route("GET", "pending-key", () => {
    const { keyId, key } = world.pendingKey(desktop.deviceId());
    return { version: 1, id: keyId, key };
  });

  route("POST", "send", (me, req) => {
    const body = fields(req);
    const { to, text, idempotencyKey } = body;
    if (typeof to !== "string" || typeof text !== "string" || typeof idempotencyKey !== "string")
      throw new FriendError("invalid_request");
    const uploaded = (Array.isArray(body.uploads) ? body.uploads : []).map((id): AttachmentRecord => {
      const upload = world.files.upload(me, String(id));
      if (upload.state !== "ready" || !upload.fileId) throw new FriendError("friend_attachment_incomplete", 409);
      return { fileId: upload.fileId, name: upload.name, size: upload.size, mime: upload.mime, sha256: upload.sha256 };
    });
    // Files chosen in the shell's dialog come by path: the daemon reads them where they are.
    const paths = Array.isArray(body.files) ? body.files : [];
    if (!paths.every((p): p is string => typeof p === "string" && path.isAbsolute(p)))
      throw new FriendError("invalid_request");
    const picked = paths.map((target): AttachmentRecord => {
      let bytes: Buffer;
      try {
        bytes = fs.readFileSync(target);
      } catch {
        throw new FriendError("friend_attachment_source_missing", 404);
      }
      const name = path.basename(target);
      const stored = world.files.put(bytes);
      return { fileId: stored.fileId, name, size: stored.size, mime: kindOf(name)[1], sha256: stored.sha256 };
    });
    const attachments = [...uploaded, ...picked];
    const thread = desktop.recipient(me, to);
    const message = world.send(me, thread, text, {
      idempotencyKey,
      attachments,
      ...(body.target === undefined ? {} : { route: { target: body.target, execution: body.execution } }),
    });
    for (const file of attachments) world.data.files[file.fileId] = file;
    world.commit(me);
    return { requestId: message.requestId, state: "accepted", createdAt: message.createdAt };
  });

  route("POST", "uploads/begin", (me, req) => {
    const { name, kind, mime, size, sha256 } = fields(req);
    if (typeof name !== "string" || !name || typeof kind !== "string" || typeof mime !== "string")
      throw new FriendError("invalid_request", 409);
    if (!isSize(size)) throw new FriendError("friend_attachment_too_large", 409);
    if (typeof sha256 !== "string" || !/^[0-9a-f]{64}$/.test(sha256)) throw new FriendError("invalid_request", 409);
    const upload = world.files.begin(me, { name, kind, mime, size, sha256 });
    begun.add(upload.id);
    return FriendFiles.ack(upload);
  });
  route("POST", "uploads/status", (me, req) => FriendFiles.ack(world.files.upload(me, String(fields(req).id))));
  route("POST", "uploads/:id/block/:index", (me, req, params) => {
    world.files.upload(me, params.id);
    if (!/^\d{1,6}$/.test(params.index)) throw new FriendError("invalid_request", 409);
    return FriendFiles.ack(world.files.write(me, params.id, Number(params.index), req.bytes));
  });
  route("POST", "uploads/finish", (me, req) => FriendFiles.ack(world.files.finish(me, String(fields(req).id))));

  route("POST", "files/inspect", (_me, req) => {
    const target = fields(req).path;
    if (typeof target !== "string" || !path.isAbsolute(target)) throw new FriendError("invalid_request", 409);
    let stat: fs.Stats;
    try {
      stat = fs.statSync(target);
    } catch {
      throw new FriendError("friend_attachment_source_missing", 404);
    }
    if (!stat.isFile()) throw new FriendError("friend_attachment_source_invalid", 409);
    const name = path.basename(target);
    const [kind, mime] = kindOf(name);
    inspected.push(target);
    return { name, kind, mime, size: stat.size, path: target };
  });
  const inspected: string[] = [];

  // The bytes themselves, with their length, as the preview and the browser's download read them.
  service.route("POST", "/frends/reception/files/content", async (req): Promise<Reply> => {
    let found: ReturnType<typeof attachmentOf> | undefined;
    const failure = await desktop.answer(() => {
      found = attachmentOf(desktop.owner(req), req);
      return null;
    });
    if (!found) return failure;
    return {
      status: 200,
      bytes: found.bytes,
      contentType: found.file.mime,
      headers: { "content-length": String(found.bytes.length) },
    };
  });

  route("POST", "files/download", (me, req) => {
    const { message, file } = attachmentOf(me, req);
    fetched(world, me).add(`${message.requestId}/${file.fileId}`);
    world.commit(me);
    return null;
  });
  route("POST", "files/local", (me, req) => {
    const { file, bytes } = attachmentOf(me, req);
    return { path: localCopy(file, bytes) };
  });
  route("POST", "files/save", (me, req) => {
    const { bytes } = attachmentOf(me, req);
    const target = fields(req).path;
    if (typeof target !== "string" || !path.isAbsolute(target)) throw new FriendError("invalid_request", 409);
    const temporary = `${target}.part-${process.pid}`;
    fs.writeFileSync(temporary, bytes);
    fs.renameSync(temporary, target);
    return null;
  });
  for (const action of ["download-cancel", "cancel", "retry"])
    route("POST", `files/${action}`, (_me, req) => {
      fields(req);
      return null;
    });

  route("GET", "storage", (me) => {
    const received = [...fetched(world, me)].flatMap((key) => {
      const [request, fileId] = key.split("/");
      const file = world.data.messages
        .find((m) => m.requestId === request)
        ?.attachments.find((a) => a.fileId === fileId);
      return file
        ? [{ area: "received", key, name: file.name, storedBytes: file.size, state: "ready", protected: false }]
        : [];
    });
    const selected = preparedBy(me).map((u) => ({
      area: "selected",
      key: u.id,
      name: u.name,
      storedBytes: u.receivedBytes,
      state: u.state === "ready" ? "ready" : "receiving",
      protected: false,
    }));
    const items = [...received, ...selected];
    const total = (ready: boolean) =>
      items.filter((i) => (i.state === "ready") === ready).reduce((sum, i) => sum + i.storedBytes, 0);
    return {
      attachmentBytes: total(true),
      partialBytes: total(false),
      metadataBytes: 512 * items.length,
      freeBytes: 64 * 1024 ** 3,
      items,
    };
  });

  route("POST", "storage/clear", (me, req) => {
    const { area, key, allowPartial } = fields(req);
    if (typeof key !== "string") throw new FriendError("invalid_request");
    if (area === "received" && fetched(world, me).delete(key)) return null;
    const upload = area === "selected" ? preparedBy(me).find((u) => u.id === key) : undefined;
    if (!upload) throw new FriendError("friend_attachment_not_found", 404);
    if (upload.state !== "ready" && allowPartial !== true)
      throw new FriendError("friend_attachment_stop_required", 409);
    world.files.discard(key);
    begun.delete(key);
    return null;
  });

  // The bytes of an attachment as another account of the world reads them (a test's recipient).
  service.controlRoute("POST", "/__standin/friends/attachment-content", (body) => {
    const { as, request, attachment } = (body ?? {}) as Record<string, unknown>;
    if (typeof as !== "string") return { status: 400, json: { ok: false, error: "as names the reading account" } };
    try {
      const { bytes } = attachmentOf(as, { body: { request, attachment } } as Request);
      return { status: 200, bytes, contentType: "application/octet-stream" };
    } catch (error) {
      if (!(error instanceof FriendError)) throw error;
      return { status: error.status, json: { ok: false, error: { code: error.code } } };
    }
  });

  service.controlRoute("GET", "/__standin/friends/reception", () => ({
    status: 200,
    json: {
      inspected,
      uploads: [...begun],
      sends: world.data.messages
        .filter((m) => m.idempotencyKey !== null)
        .map((m) => ({ from: m.from, requestId: m.requestId, idempotencyKey: m.idempotencyKey })),
    },
  }));

  return { inspected };
}
