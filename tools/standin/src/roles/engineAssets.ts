import { createHash, createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { HttpError } from "../service.js";
import type { Service } from "../service.js";
import { type AgentRoute, hex, objectBody, ok } from "./engineAgentKit.js";

const MAX_UPLOAD_BYTES = 500 * 1024 * 1024;
const MAX_CHUNK_BYTES = 1024 * 1024;

export interface Upload {
  name: string;
  mime: string;
  size: number;
  received: number;
  chunks: Buffer[];
}

export interface Asset {
  mime: string;
  bytes: Buffer;
}

/**
 * Chunked uploads (init, chunk at the running offset, complete) and the image assets they promote.
 * Asset URLs are signed: the page loads them from <img>, which cannot send the local token.
 */
export function registerEngineAssets(route: AgentRoute, service: Service) {
  const uploads = new Map<string, Upload>();
  const staged = new Map<string, { name: string; mime: string; size: number }>();
  const assets = new Map<string, Asset>();
  const key = randomBytes(32);
  const sign = (id: string) => createHmac("sha256", key).update(id).digest("hex").slice(0, 32);

  route("POST", "/agent/asset/upload/init", (req) => {
    const body = objectBody(req);
    const { name, mime, size } = body;
    if (typeof name !== "string" || typeof mime !== "string")
      throw new HttpError(400, "name and mime must be texts", "invalid_body");
    if (typeof size !== "number" || !Number.isSafeInteger(size) || size < 0 || size > MAX_UPLOAD_BYTES)
      throw new HttpError(413, "size out of range", "upload.too_large");
    const uploadId = hex(12);
    uploads.set(uploadId, { name, mime, size, received: 0, chunks: [] });
    return ok({ uploadId });
  });

  route("POST", "/agent/asset/upload/chunk", (req) => {
    const uploadId = req.query.get("uploadId") ?? "";
    const upload = uploads.get(uploadId);
    if (!upload) throw new HttpError(404, "unknown upload", "upload.not_found");
    const offset = Number(req.query.get("offset"));
    if (offset !== upload.received)
      throw new HttpError(409, `expected offset ${upload.received}`, "upload.offset_mismatch");
    const bytes = req.bytes;
    if (bytes.length === 0 || bytes.length > MAX_CHUNK_BYTES || upload.received + bytes.length > upload.size)
      throw new HttpError(400, "chunk size out of range", "upload.bad_chunk");
    upload.chunks.push(bytes);
    upload.received += bytes.length;
    return ok({ received: upload.received });
  });

  route("POST", "/agent/asset/upload/complete", (req) => {
    const body = objectBody(req);
    const uploadId = typeof body.uploadId === "string" ? body.uploadId : "";
    const upload = uploads.get(uploadId);
    if (!upload) throw new HttpError(404, "unknown upload", "upload.not_found");
    if (upload.received !== upload.size)
      throw new HttpError(409, `received ${upload.received} of ${upload.size}`, "upload.incomplete");
    uploads.delete(uploadId);
    const stagingRef = `staging:${hex(12)}`;
    staged.set(stagingRef, { name: upload.name, mime: upload.mime, size: upload.size });
    if (body.promote !== true) return ok({ stagingRef });
    const content = Buffer.concat(upload.chunks);
    const assetId = createHash("sha256").update(content).digest("hex");
    assets.set(assetId, { mime: upload.mime, bytes: content });
    return ok({ stagingRef, assetId });
  });

  route("POST", "/agent/asset/url", (req) => {
    const assetId = objectBody(req).assetId;
    if (typeof assetId !== "string" || !assets.has(assetId))
      throw new HttpError(404, "unknown asset", "asset.not_found");
    return ok({ url: `/agent/asset/${assetId}?sig=${sign(assetId)}` });
  });

  // No local token here (an <img> cannot send one): the signature stands in for it.
  service.route("GET", "/agent/asset/:id", (req, params) => {
    const asset = assets.get(params.id);
    const expected = Buffer.from(sign(params.id));
    const given = Buffer.from(req.query.get("sig") ?? "");
    if (!asset || given.length !== expected.length || !timingSafeEqual(given, expected))
      return { status: 404, json: { ok: false, error: "asset.not_found", message: "unknown asset" } };
    return { status: 200, bytes: asset.bytes, contentType: asset.mime };
  });

  return { uploads, staged, assets, sign };
}
