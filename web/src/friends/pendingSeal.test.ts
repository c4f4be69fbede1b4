// @vitest-environment node
import { createCipheriv, createDecipheriv, randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { type SealedRecord, normaliseIntent, openSealedRecord, sealIntent, storageScope } from "./pendingSeal";

const keyBytes = randomBytes(32);
const pendingKey = { version: 1, id: "key-1", key: keyBytes.toString("base64url") };
const scope = storageScope("https://account.example", "1000042");

const intent = (over: Record<string, unknown> = {}) => ({
  id: "3f1c2b6e-0f5a-4f8e-9a55-1d2a0b6c7e11",
  conversation: "person:1000043",
  text: "你好 👋",
  createdAt: 1_700_000_000_000,
  files: [{ name: "a.png", size: 12 }],
  payload: {
    kind: "send",
    body: { to: "1000043", text: "你好 👋", idempotencyKey: "3f1c2b6e-0f5a-4f8e-9a55-1d2a0b6c7e11" },
  },
  ...over,
});

const aad = (s: string, keyId: string, id: string) =>
  Buffer.from(JSON.stringify(["vask/friends/local-pending/v1", s, keyId, id]), "utf8");

function nodeOpen(record: SealedRecord, s = scope, keyId = record.keyId): unknown {
  const data = Buffer.from(record.ciphertext, "base64url");
  const decipher = createDecipheriv("aes-256-gcm", keyBytes, Buffer.from(record.iv, "base64url"));
  decipher.setAAD(aad(s, keyId, record.id));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString());
}

function nodeSeal(value: ReturnType<typeof intent>): SealedRecord {
  const iv = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", keyBytes, iv);
  cipher.setAAD(aad(scope, pendingKey.id, value.id));
  const body = Buffer.concat([cipher.update(JSON.stringify(value), "utf8"), cipher.final(), cipher.getAuthTag()]);
  return {
    version: 1,
    id: value.id,
    scope,
    keyId: pendingKey.id,
    iv: iv.toString("base64url"),
    ciphertext: body.toString("base64url"),
  };
}

const flipLastByte = (text: string) => {
  const bytes = Buffer.from(text, "base64url");
  bytes[bytes.length - 1] ^= 1;
  return bytes.toString("base64url");
};

describe("sealed pending records", () => {
  it("interoperate with an independent AES-256-GCM in both directions", async () => {
    const sealed = await sealIntent({ ...intent(), failed: true }, pendingKey, scope);
    expect(sealed.iv).toHaveLength(16);
    expect(Buffer.from(sealed.ciphertext, "base64url").length).toBe(
      Buffer.byteLength(JSON.stringify({ ...intent(), failed: true })) + 16,
    );
    expect(nodeOpen(sealed)).toEqual({ ...intent(), failed: true });
    expect(() => nodeOpen(sealed, storageScope("https://account.example", "1000043"))).toThrow();
    expect(() => nodeOpen(sealed, scope, "key-2")).toThrow();

    expect(await openSealedRecord(nodeSeal(intent()), pendingKey, scope)).toEqual(intent());
  });

  it("refuse to open when the scope, key id or a byte changed, or the plaintext is not the record's intent", async () => {
    const good = nodeSeal(intent());
    const otherId = "9a1c2b6e-0f5a-4f8e-9a55-1d2a0b6c7e11";
    const cases: [string, unknown, unknown, string][] = [
      ["rewritten scope", { ...good, scope: storageScope("https://account.example", "7") }, pendingKey, good.scope],
      ["opened for another scope", good, pendingKey, storageScope("https://other.example", "1000042")],
      ["another key id", { ...good, keyId: "key-2" }, { ...pendingKey, id: "key-2" }, scope],
      ["key id not the key's", good, { ...pendingKey, id: "key-2" }, scope],
      ["flipped ciphertext byte", { ...good, ciphertext: flipLastByte(good.ciphertext) }, pendingKey, scope],
      ["another key", good, { ...pendingKey, key: randomBytes(32).toString("base64url") }, scope],
      ["record id not the intent's", { ...nodeSeal(intent()), id: otherId }, pendingKey, scope],
      ["padded iv", { ...good, iv: good.iv.slice(0, 14) + "==" }, pendingKey, scope],
      ["extra field", { ...good, bytes: 10 }, pendingKey, scope],
    ];
    for (const [name, record, key, s] of cases)
      await expect(openSealedRecord(record, key, s), name).rejects.toMatchObject({
        code: "friend_pending_storage_invalid",
        status: 409,
      });
    const smuggled = nodeSeal(
      intent({ text: " ", payload: { kind: "send", body: { text: " ", idempotencyKey: intent().id } } }),
    );
    await expect(openSealedRecord(smuggled, pendingKey, scope)).rejects.toMatchObject({
      code: "friend_pending_storage_invalid",
    });
  });

  it("refuse malformed keys before sealing", async () => {
    const keys = [
      { ...pendingKey, version: 2 },
      { ...pendingKey, key: keyBytes.toString("base64") },
      { ...pendingKey, key: pendingKey.key.slice(0, 42) + "B" }, // 43rd character carries stray bits
      { ...pendingKey, extra: true },
    ];
    for (const key of keys)
      await expect(sealIntent(intent(), key, scope), JSON.stringify(key)).rejects.toMatchObject({
        code: "friend_pending_storage_invalid",
      });
  });
});

describe("intent rules", () => {
  const id = intent().id;
  const reception = (body: Record<string, unknown>) =>
    intent({
      payload: { kind: "reception", body: { to: "1000043/dev-1", text: intent().text, idempotencyKey: id, ...body } },
    });
  it.each<[string, Record<string, unknown>]>([
    ["failed other than true", { failed: false }],
    ["an unknown field", { phase: "queued" }],
    ["blank text", { text: " \n" }],
    ["text over 15,000 UTF-8 bytes", { text: "好".repeat(5001) }],
    ["an account id past the largest", { conversation: "person:9223372036854775808" }],
    ["33 files", { files: Array.from({ length: 33 }, () => ({ name: "f", size: 1 })) }],
    ["a file above 10 GiB", { files: [{ name: "f", size: 10 * 1024 ** 3 + 1 }] }],
    [
      "a body whose key is not the id",
      { payload: { kind: "send", body: { text: intent().text, idempotencyKey: "x" } } },
    ],
    [
      "a body key of another kind",
      { payload: { kind: "reply", body: { to: "1", text: intent().text, idempotencyKey: id } } },
    ],
    ["reception from a source session", reception({ sourceSessionId: "s1", sourceKind: "chat" })],
    ["reception not from chat", reception({ sourceSessionId: null, sourceKind: "agent" })],
    ["an intent over 128 KiB", reception({ sourceSessionId: null, sourceKind: "chat", target: "x".repeat(131_072) })],
  ])("refuse %s", (_name, over) => {
    expect(() => normaliseIntent({ ...intent(), ...over })).toThrow("friend_pending_storage_invalid");
  });

  it("accept the largest account id, a device conversation and a chat reception", () => {
    expect(() => normaliseIntent(intent({ conversation: "person:9223372036854775807" }))).not.toThrow();
    const ok = reception({ sourceSessionId: null, sourceKind: "chat", files: [], fileOnly: false });
    expect(normaliseIntent({ ...ok, conversation: "device:1000043:1000043:dev-1" })).toEqual({
      ...ok,
      conversation: "device:1000043:1000043:dev-1",
    });
  });
});
