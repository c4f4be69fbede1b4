import { createECDH, createHash, generateKeyPairSync } from "node:crypto";

// Device cards as the daemon issues them: real key pairs from node:crypto and a key id over the
// canonical JSON of the other fields. This canonical form is written independently of the
// interface's own, so a page that verifies the cards issued here checks its implementation against
// a second one.

export interface DeviceCard {
  version: 1;
  realm: string;
  accountId: string;
  deviceId: string;
  keyId: string;
  signingKey: string;
  encryptionKey: string;
}

/** Sorted keys (by UTF-16 code unit, which is what the default sort compares), no whitespace. */
export function canonicalJson(value: unknown): string {
  if (value === null || typeof value === "boolean" || typeof value === "number" || typeof value === "string")
    return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (typeof value === "object") {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(record[k])}`).join(",")}}`;
  }
  throw new TypeError(`no canonical form for ${typeof value}`);
}

export function cardKeyId(fields: Omit<DeviceCard, "keyId">): string {
  const { version, realm, accountId, deviceId, signingKey, encryptionKey } = fields;
  return createHash("sha256")
    .update(canonicalJson({ version, realm, accountId, deviceId, signingKey, encryptionKey }), "utf8")
    .digest("hex");
}

export function issueCard(realm: string, accountId: string, deviceId: string): DeviceCard {
  const { publicKey } = generateKeyPairSync("ed25519");
  const signingKey = publicKey.export({ format: "jwk" }).x!;
  const ecdh = createECDH("prime256v1");
  ecdh.generateKeys();
  const encryptionKey = ecdh.getPublicKey().toString("base64url");
  const fields = { version: 1 as const, realm, accountId, deviceId, signingKey, encryptionKey };
  return { ...fields, keyId: cardKeyId(fields) };
}
