import { createHash, randomBytes, randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { Persisted } from "../persist.js";
import type { Reply, Request, Service } from "../service.js";

// The daemon's reception side of the friend service: the key that seals waiting messages, sends to
// a friend's device (rate-limited, made idempotent by the sender's key), uploads of dropped files in
// 32 KiB blocks checked against their SHA-256, the attachments' bytes, and the local cache panel's
// storage listing. Files live in one store per stand-in process, so two desktops of one process
// (two accounts) see each other's attachments, as the real service's transfers would deliver them.

const BLOCK = 32 * 1024;
const MAX_BLOCKS_PER_REQUEST = 64;
const MAX_FILE_BYTES = 10 * 1024 ** 3;
const RATE_WINDOW_MS = 5_000;
const RATE_LIMIT = 10;
const UPLOAD_ID = /^upload-[0-9a-f]{64}$/;

export interface StoredFile {
  sha256: string;
  name: string;
  kind: string;
  mime: string;
  size: number;
  bytes: Buffer;
}

export interface SentAttachment {
  id: string;
  name: string;
  kind: string;
  size: number;
  sha256: string;
}

/** Attachments of sent messages, by request id and attachment id, shared by the desktops of one process. */
export class ReceptionFiles {
  readonly byDigest = new Map<string, StoredFile>();
  readonly attachments = new Map<string, SentAttachment & { from: string }>();

  attachment(request: unknown, attachment: unknown): (SentAttachment & { from: string }) | undefined {
    return this.attachments.get(`${request}/${attachment}`);
  }
}

export interface ReceptionHost {
  /** The account signed in on this desktop, or null. */
  account(): string | null;
  /** Hands a send over to the friend world, which keeps the message; absent, the send is only recorded. */
  deliver?(from: string, body: Record<string, unknown>, attachments: SentAttachment[], requestId: string): void;
}

export interface ReceptionOptions {
  dataDir?: string;
  files?: ReceptionFiles;
  now?: () => number;
}

interface Upload {
  id: string;
  owner: string;
  name: string;
  kind: string;
  mime: string;
  size: number;
  sha256: string;
  parts: Buffer[];
  nextIndex: number;
  receivedBytes: number;
  state: "uploading" | "ready";
}

interface Received {
  key: string;
  name: string;
  size: number;
  state: "ready" | "receiving";
}

const ok = (data: unknown = null): Reply => ({ status: 200, json: { ok: true, data } });
const refuse = (status: number, code: string): Reply => ({ status, json: { ok: false, error: { code } } });

class Refusal extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
  ) {
    super(code);
  }
}

export const KINDS: Record<string, [kind: string, mime: string]> = {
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

const isSize = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0 && value <= MAX_FILE_BYTES;

export function registerFriendReception(service: Service, host: ReceptionHost, options: ReceptionOptions = {}) {
  const files = options.files ?? new ReceptionFiles();
  const now = options.now ?? Date.now;
  const keyFile = new Persisted<{ id: string; key: string }>(
    options.dataDir && path.join(options.dataDir, "friend-pending-key.json"),
    () => ({ id: `pk-${randomUUID()}`, key: randomBytes(32).toString("base64url") }),
    0o600,
  );
  if (options.dataDir) keyFile.set(keyFile.get());
  const uploads = new Map<string, Upload>();
  const received = new Map<string, Received>();
  const idempotent = new Map<string, { requestId: string; createdAt: number }>();
  const recentSends: number[] = [];
  const revealed: { action: string; target: string }[] = [];
  const sends: { from: string; body: Record<string, unknown>; requestId: string }[] = [];

  const owner = (req: Request): string => {
    const account = host.account();
    const header = req.headers["x-vask-friend-owner"];
    if (!account || header !== account) throw new Refusal(401, "owner_login_required");
    return account;
  };
  const body = (req: Request): Record<string, unknown> => {
    const value = req.body;
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Refusal(400, "invalid_request");
    return value as Record<string, unknown>;
  };
  const handle =
    (run: (req: Request, params: Record<string, string>) => Reply) =>
    (req: Request, params: Record<string, string>): Reply => {
      try {
        return run(req, params);
      } catch (error) {
        if (error instanceof Refusal) return refuse(error.status, error.code);
        throw error;
      }
    };

  const ack = (upload: Upload) => ({
    id: upload.id,
    size: upload.size,
    nextIndex: upload.nextIndex,
    receivedBytes: upload.receivedBytes,
    state: upload.state,
  });
  const ownUpload = (account: string, id: unknown): Upload => {
    const upload = typeof id === "string" ? uploads.get(id) : undefined;
    if (!upload || upload.owner !== account) throw new Refusal(404, "friend_upload_not_found");
    return upload;
  };
  const localPath = (file: StoredFile): string => {
    if (!options.dataDir) throw new Refusal(503, "friend_attachment_unavailable");
    const target = path.join(options.dataDir, "friend-files", file.sha256, path.basename(file.name));
    if (!fs.existsSync(target)) {
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, file.bytes);
    }
    return target;
  };
  const attachmentOf = (req: Request): StoredFile => {
    const { request, attachment } = body(req);
    const sent = files.attachment(request, attachment);
    const file = sent && files.byDigest.get(sent.sha256);
    if (!file) throw new Refusal(404, "friend_attachment_not_found");
    return file;
  };

  service
    .route(
      "GET",
      "/frends/reception/pending-key",
      handle((req) => {
        owner(req);
        return ok({ version: 1, ...keyFile.get() });
      }),
    )
    .route(
      "POST",
      "/frends/reception/send",
      handle((req) => {
        const account = owner(req);
        const payload = body(req);
        const { to, text, idempotencyKey } = payload;
        if (typeof to !== "string" || typeof text !== "string" || typeof idempotencyKey !== "string")
          throw new Refusal(400, "invalid_request");
        const key = `${account}:${idempotencyKey}`;
        const known = idempotent.get(key);
        if (known) return ok({ ...known, state: "accepted" });
        const at = now();
        while (recentSends.length && recentSends[0] <= at - RATE_WINDOW_MS) recentSends.shift();
        if (recentSends.length >= RATE_LIMIT) throw new Refusal(429, "friend_message_rate_limited");
        const ids = Array.isArray(payload.uploads) ? payload.uploads : [];
        const attachments = ids.map((id): SentAttachment => {
          const upload = ownUpload(account, id);
          if (upload.state !== "ready") throw new Refusal(409, "friend_attachment_incomplete");
          return { id: randomUUID(), name: upload.name, kind: upload.kind, size: upload.size, sha256: upload.sha256 };
        });
        recentSends.push(at);
        const requestId = randomUUID();
        for (const attachment of attachments)
          files.attachments.set(`${requestId}/${attachment.id}`, { ...attachment, from: account });
        idempotent.set(key, { requestId, createdAt: at });
        sends.push({ from: account, body: payload, requestId });
        host.deliver?.(account, payload, attachments, requestId);
        return ok({ requestId, state: "accepted", createdAt: at });
      }),
    )
    .route(
      "POST",
      "/frends/reception/uploads/begin",
      handle((req) => {
        const account = owner(req);
        const { name, kind, mime, size, sha256 } = body(req);
        if (typeof name !== "string" || !name || typeof kind !== "string" || typeof mime !== "string")
          throw new Refusal(409, "invalid_request");
        if (!isSize(size)) throw new Refusal(409, "friend_attachment_too_large");
        if (typeof sha256 !== "string" || !/^[0-9a-f]{64}$/.test(sha256)) throw new Refusal(409, "invalid_request");
        const known = files.byDigest.get(sha256);
        const upload: Upload = {
          id: `upload-${randomBytes(32).toString("hex")}`,
          owner: account,
          name,
          kind,
          mime,
          size,
          sha256,
          parts: [],
          nextIndex: 0,
          receivedBytes: 0,
          state: "uploading",
        };
        // Bytes this service already holds need not travel again: the first answer is the final one.
        if (known && known.size === size) {
          upload.nextIndex = Math.ceil(size / BLOCK);
          upload.receivedBytes = size;
          upload.state = "ready";
        }
        uploads.set(upload.id, upload);
        return ok(ack(upload));
      }),
    )
    .route(
      "POST",
      "/frends/reception/uploads/status",
      handle((req) => ok(ack(ownUpload(owner(req), body(req).id)))),
    )
    .route(
      "POST",
      "/frends/reception/uploads/:id/block/:index",
      handle((req, params) => {
        const upload = ownUpload(owner(req), params.id);
        if (!UPLOAD_ID.test(params.id) || !/^\d{1,6}$/.test(params.index)) throw new Refusal(409, "invalid_request");
        if (upload.state === "ready") return ok(ack(upload));
        const index = Number(params.index);
        const bytes = req.bytes;
        const end = upload.receivedBytes + bytes.length;
        const whole = bytes.length % BLOCK === 0 || end === upload.size;
        if (
          index !== upload.nextIndex ||
          bytes.length === 0 ||
          bytes.length > MAX_BLOCKS_PER_REQUEST * BLOCK ||
          !whole ||
          end > upload.size
        )
          throw new Refusal(409, "friend_upload_block_invalid");
        upload.parts.push(Buffer.from(bytes));
        upload.receivedBytes = end;
        upload.nextIndex += Math.ceil(bytes.length / BLOCK);
        return ok(ack(upload));
      }),
    )
    .route(
      "POST",
      "/frends/reception/uploads/finish",
      handle((req) => {
        const upload = ownUpload(owner(req), body(req).id);
        if (upload.state === "ready") return ok(ack(upload));
        if (upload.receivedBytes !== upload.size) throw new Refusal(409, "friend_attachment_incomplete");
        const bytes = Buffer.concat(upload.parts);
        if (createHash("sha256").update(bytes).digest("hex") !== upload.sha256) {
          uploads.delete(upload.id);
          throw new Refusal(409, "friend_attachment_source_changed");
        }
        const { name, kind, mime, size, sha256 } = upload;
        files.byDigest.set(sha256, { name, kind, mime, size, sha256, bytes });
        upload.parts = [];
        upload.state = "ready";
        return ok(ack(upload));
      }),
    )
    .route(
      "POST",
      "/frends/reception/files/inspect",
      handle((req) => {
        owner(req);
        const target = body(req).path;
        if (typeof target !== "string" || !path.isAbsolute(target)) throw new Refusal(409, "invalid_request");
        let stat: fs.Stats;
        try {
          stat = fs.statSync(target);
        } catch {
          throw new Refusal(404, "friend_attachment_source_missing");
        }
        if (!stat.isFile()) throw new Refusal(409, "friend_attachment_source_invalid");
        const name = path.basename(target);
        const [kind, mime] = kindOf(name);
        return ok({ name, kind, mime, size: stat.size, path: target });
      }),
    )
    .route("POST", "/frends/reception/files/content", (req): Reply => {
      try {
        owner(req);
        const file = attachmentOf(req);
        return {
          status: 200,
          bytes: file.bytes,
          contentType: file.mime,
          headers: { "content-length": String(file.size) },
        };
      } catch (error) {
        if (error instanceof Refusal) return refuse(error.status, error.code);
        throw error;
      }
    })
    .route(
      "POST",
      "/frends/reception/files/download",
      handle((req) => {
        owner(req);
        const file = attachmentOf(req);
        const { request, attachment } = body(req);
        received.set(`${request}/${attachment}`, {
          key: `${request}/${attachment}`,
          name: file.name,
          size: file.size,
          state: "ready",
        });
        return ok();
      }),
    )
    .route(
      "POST",
      "/frends/reception/files/local",
      handle((req) => {
        owner(req);
        return ok({ path: localPath(attachmentOf(req)) });
      }),
    )
    .route(
      "POST",
      "/frends/reception/files/save",
      handle((req) => {
        owner(req);
        const file = attachmentOf(req);
        const target = body(req).path;
        if (typeof target !== "string" || !path.isAbsolute(target)) throw new Refusal(409, "invalid_request");
        const temporary = `${target}.part-${process.pid}`;
        fs.writeFileSync(temporary, file.bytes);
        fs.renameSync(temporary, target);
        return ok();
      }),
    );
  for (const action of ["download-cancel", "cancel", "retry"])
    service.route(
      "POST",
      `/frends/reception/files/${action}`,
      handle((req) => {
        owner(req);
        body(req);
        return ok();
      }),
    );
  service
    .route(
      "GET",
      "/frends/reception/storage",
      handle((req) => {
        const account = owner(req);
        const selected = [...uploads.values()].filter((upload) => upload.owner === account);
        const items = [
          ...[...received.values()].map((item) => ({
            area: "received",
            key: item.key,
            name: item.name,
            storedBytes: item.size,
            state: item.state,
            protected: false,
          })),
          ...selected.map((upload) => ({
            area: "selected",
            key: upload.id,
            name: upload.name,
            storedBytes: upload.receivedBytes,
            state: upload.state === "ready" ? "ready" : "receiving",
            protected: false,
          })),
        ];
        const sum = (area: string, ready: boolean) =>
          items
            .filter((i) => i.area === area || area === "*")
            .filter((i) => (i.state === "ready") === ready)
            .reduce((n, i) => n + i.storedBytes, 0);
        return ok({
          attachmentBytes: sum("*", true),
          partialBytes: sum("*", false),
          metadataBytes: 512 * items.length,
          freeBytes: options.dataDir
            ? fs.statfsSync(options.dataDir).bavail * fs.statfsSync(options.dataDir).bsize
            : 64 * 1024 ** 3,
          items,
        });
      }),
    )
    .route(
      "POST",
      "/frends/reception/storage/clear",
      handle((req) => {
        const account = owner(req);
        const { area, key, allowPartial } = body(req);
        const item =
          area === "received"
            ? received.get(String(key))
            : area === "selected"
              ? [...uploads.values()].find((u) => u.id === key && u.owner === account)
              : undefined;
        if (!item) throw new Refusal(404, "friend_attachment_not_found");
        if (item.state !== "ready" && allowPartial !== true) throw new Refusal(409, "friend_attachment_stop_required");
        if (area === "received") received.delete(String(key));
        else uploads.delete(String(key));
        return ok();
      }),
    )
    .route("POST", "/sysapp/open-external", (req): Reply => {
      const { action, target } = (req.body ?? {}) as { action?: unknown; target?: unknown };
      if (action !== "reveal" || typeof target !== "string" || !path.isAbsolute(target))
        return refuse(400, "invalid_request");
      revealed.push({ action, target });
      return ok();
    })
    .controlRoute("POST", "/__standin/friends/rotate-pending-key", () => {
      keyFile.set({ id: `pk-${randomUUID()}`, key: randomBytes(32).toString("base64url") });
      return { status: 200, json: { ok: true, id: keyFile.get().id } };
    })
    .controlRoute("GET", "/__standin/friends/reception", () => ({
      status: 200,
      json: { sends, revealed, uploads: [...uploads.values()].map(ack) },
    }));

  return { files, sends, revealed, uploads, pendingKey: () => keyFile.get() };
}
