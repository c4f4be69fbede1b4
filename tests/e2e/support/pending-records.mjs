// The friends' pending-send records as a second implementation, in Node, writes and reads them:
// AES-256-GCM over the intent's JSON, bound to the format, the account scope, the key's id and the
// record's id, with the tag after the ciphertext. `key` is as the page takes it: { version, id, key }
// with the key's bytes in base64url.
import { createCipheriv, createDecipheriv, randomBytes } from "node:crypto";

const aad = (scope, keyId, id) => Buffer.from(JSON.stringify(["vask/friends/local-pending/v1", scope, keyId, id]));

/** A record of `intent` sealed here, for the page to open. */
export function sealInNode(intent, key, scope) {
  const iv = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", Buffer.from(key.key, "base64url"), iv);
  cipher.setAAD(aad(scope, key.id, intent.id));
  const body = Buffer.concat([cipher.update(JSON.stringify(intent)), cipher.final(), cipher.getAuthTag()]);
  return {
    version: 1,
    id: intent.id,
    scope,
    keyId: key.id,
    iv: iv.toString("base64url"),
    ciphertext: body.toString("base64url"),
  };
}

/** The intent in a record the page sealed for the intent of `id`; throws when it does not open. */
export function openInNode(record, key, scope, id) {
  const data = Buffer.from(record.ciphertext, "base64url");
  const decipher = createDecipheriv("aes-256-gcm", Buffer.from(key.key, "base64url"), Buffer.from(record.iv, "base64url"));
  decipher.setAAD(aad(scope, key.id, id));
  decipher.setAuthTag(data.subarray(-16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, -16)), decipher.final()]));
}
