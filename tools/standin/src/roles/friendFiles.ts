import { createHash, randomBytes, randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { Persisted } from "../persist.js";

// The bytes behind friend attachments: stored files, and uploads on their way in, received in
// 32 KiB blocks from where the last acknowledgement left off and checked against their SHA-256
// before they become a file. In the data folder when there is one, else in memory.

export const BLOCK_BYTES = 32 * 1024;
export const MAX_BLOCKS_PER_REQUEST = 64;

export class FileStoreError extends Error {
  constructor(
    readonly code: string,
    readonly status: number,
  ) {
    super(code);
  }
}

export interface UploadDescriptor {
  name: string;
  kind: string;
  mime: string;
  size: number;
  sha256: string;
}

export interface UploadRecord extends UploadDescriptor {
  id: string;
  owner: string;
  receivedBytes: number;
  state: "receiving" | "ready";
  fileId: string | null;
  createdAt: number;
}

export interface UploadAck {
  id: string;
  size: number;
  nextIndex: number;
  receivedBytes: number;
  state: "receiving" | "ready";
}

export class FriendFiles {
  private readonly memory = new Map<string, Buffer>();
  private readonly spools = new Map<string, Buffer[]>();
  private readonly uploads: Persisted<Record<string, UploadRecord>>;

  constructor(private readonly dir: string | undefined) {
    this.uploads = new Persisted(dir && path.join(dir, "uploads.json"), () => ({}));
  }

  put(bytes: Buffer): { fileId: string; size: number; sha256: string } {
    const fileId = `f-${randomUUID()}`;
    if (this.dir) {
      fs.mkdirSync(this.dir, { recursive: true });
      fs.writeFileSync(path.join(this.dir, fileId), bytes);
    } else this.memory.set(fileId, bytes);
    return { fileId, size: bytes.length, sha256: createHash("sha256").update(bytes).digest("hex") };
  }

  read(fileId: string): Buffer | null {
    if (!/^f-[0-9a-f-]{36}$/.test(fileId)) return null;
    if (!this.dir) return this.memory.get(fileId) ?? null;
    try {
      return fs.readFileSync(path.join(this.dir, fileId));
    } catch {
      return null;
    }
  }

  static ack(upload: UploadRecord): UploadAck {
    return {
      id: upload.id,
      size: upload.size,
      nextIndex: Math.ceil(upload.receivedBytes / BLOCK_BYTES),
      receivedBytes: upload.receivedBytes,
      state: upload.state,
    };
  }

  /** An upload of `owner`'s; a file this owner already uploaded whole is ready at once. */
  begin(owner: string, descriptor: UploadDescriptor): UploadRecord {
    const all = this.uploads.get();
    const known = Object.values(all).find(
      (u) => u.owner === owner && u.state === "ready" && u.sha256 === descriptor.sha256 && u.size === descriptor.size,
    );
    const upload: UploadRecord = {
      ...descriptor,
      id: `upload-${randomBytes(32).toString("hex")}`,
      owner,
      receivedBytes: known ? descriptor.size : 0,
      state: known ? "ready" : "receiving",
      fileId: known?.fileId ?? null,
      createdAt: Date.now(),
    };
    all[upload.id] = upload;
    this.uploads.set(all);
    this.spools.set(upload.id, []);
    return upload;
  }

  upload(owner: string, id: string): UploadRecord {
    const upload = this.uploads.get()[id];
    if (!upload || upload.owner !== owner) throw new FileStoreError("friend_upload_not_found", 404);
    return upload;
  }

  /** Blocks from `index`, which must be where the last acknowledgement left off. */
  write(owner: string, id: string, index: number, bytes: Buffer): UploadRecord {
    const upload = this.upload(owner, id);
    if (upload.state === "ready") return upload;
    if (index !== Math.ceil(upload.receivedBytes / BLOCK_BYTES))
      throw new FileStoreError("friend_upload_out_of_order", 409);
    const end = upload.receivedBytes + bytes.length;
    const whole = bytes.length % BLOCK_BYTES === 0 || end === upload.size;
    if (bytes.length === 0 || bytes.length > MAX_BLOCKS_PER_REQUEST * BLOCK_BYTES || end > upload.size || !whole)
      throw new FileStoreError("friend_upload_block_invalid", 400);
    this.append(id, bytes);
    upload.receivedBytes = end;
    this.uploads.set(this.uploads.get());
    return upload;
  }

  /** Makes the received bytes a file once they are all there and hash to the announced digest. */
  finish(owner: string, id: string): UploadRecord {
    const upload = this.upload(owner, id);
    if (upload.state === "ready") return upload;
    if (upload.receivedBytes !== upload.size) throw new FileStoreError("friend_upload_incomplete", 409);
    const bytes = this.spooled(id);
    if (createHash("sha256").update(bytes).digest("hex") !== upload.sha256) {
      this.discard(id);
      throw new FileStoreError("friend_upload_hash_mismatch", 409);
    }
    upload.fileId = this.put(bytes).fileId;
    upload.state = "ready";
    this.dropSpool(id);
    this.uploads.set(this.uploads.get());
    return upload;
  }

  discard(id: string): void {
    const all = this.uploads.get();
    delete all[id];
    this.uploads.set(all);
    this.dropSpool(id);
  }

  private spoolPath(id: string): string | undefined {
    return this.dir && path.join(this.dir, "spool", id);
  }

  private append(id: string, bytes: Buffer): void {
    const file = this.spoolPath(id);
    if (!file) {
      this.spools.set(id, [...(this.spools.get(id) ?? []), bytes]);
      return;
    }
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.appendFileSync(file, bytes);
  }

  private spooled(id: string): Buffer {
    const file = this.spoolPath(id);
    if (!file) return Buffer.concat(this.spools.get(id) ?? []);
    try {
      return fs.readFileSync(file);
    } catch {
      return Buffer.alloc(0);
    }
  }

  private dropSpool(id: string): void {
    this.spools.delete(id);
    const file = this.spoolPath(id);
    if (file) fs.rmSync(file, { force: true });
  }
}
