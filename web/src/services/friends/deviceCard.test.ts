// @vitest-environment node
import { createECDH, createHash, generateKeyPairSync } from "node:crypto";
import { describe, expect, it } from "vitest";
import { issueCard } from "../../../../tools/standin/src/roles/friendCards";
import { verifyDeviceCard } from "./deviceCard";

type Card = Record<string, unknown>;

/** The key id as a second implementation computes it: six fields, sorted by hand, JSON.stringify. */
function withKeyId(fields: Omit<Card, "keyId">): Card {
  const names = ["accountId", "deviceId", "encryptionKey", "realm", "signingKey", "version"];
  const text = JSON.stringify(Object.fromEntries(names.map((n) => [n, fields[n]])));
  return { ...fields, keyId: createHash("sha256").update(text).digest("hex") };
}

function nodeCard(): Card {
  const signingKey = generateKeyPairSync("ed25519").publicKey.export({ format: "jwk" }).x!;
  const ecdh = createECDH("prime256v1");
  ecdh.generateKeys();
  const encryptionKey = ecdh.getPublicKey().toString("base64url");
  return withKeyId({
    version: 1,
    realm: "vask-dev",
    accountId: "1000042",
    deviceId: "dev-1",
    signingKey,
    encryptionKey,
  });
}

const rekeyed = (card: Card, change: (bytes: Buffer) => void, field = "encryptionKey"): Card => {
  const bytes = Buffer.from(card[field] as string, "base64url");
  change(bytes);
  const { keyId: _old, ...rest } = card;
  return withKeyId({ ...rest, [field]: bytes.toString("base64url") });
};

const codeOf = (card: unknown) =>
  verifyDeviceCard(card).then(
    () => "ok",
    (error: { code?: string }) => error.code ?? String(error),
  );

describe("device card", () => {
  it("matches a key id computed outside the product", async () => {
    const card = {
      version: 1,
      realm: "vask-dev",
      accountId: "1000042",
      deviceId: "dev-1",
      // RFC 8032's first Ed25519 test vector and the P-256 base point.
      signingKey: "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo",
      encryptionKey: "BGsX0fLhLEJH-Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU",
      keyId: "1f4a6766e987b6665cf5fb0eb6578be57a2b307d114c4a0c93ae4660b7d9c20f",
    };
    await expect(verifyDeviceCard(card)).resolves.toEqual(card);
  });

  it("accepts cards made from node:crypto keys and every card the stand-in issues", async () => {
    for (let i = 0; i < 4; i++) expect(await codeOf(nodeCard())).toBe("ok");
    for (let i = 0; i < 4; i++) expect(await codeOf(issueCard("vask-dev", "20001", `dev-${i}`))).toBe("ok");
  });

  it("keeps exactly the seven fields", async () => {
    const card = nodeCard();
    const verified = await verifyDeviceCard(JSON.parse(JSON.stringify(card)));
    expect(Object.keys(verified).sort()).toEqual(Object.keys(card).sort());
  });

  const good = nodeCard();
  const signing = good.signingKey as string;
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // 43 characters leave 2 spare bits in the last one: set the lower of them and nothing else.
  const trailing = signing.slice(0, 42) + alphabet[alphabet.indexOf(signing[42]) | 1];
  const { realm: _realm, ...withoutRealm } = good;
  it.each<[string, unknown, string]>([
    ["no object", "card", "invalid_envelope"],
    ["an array", [good], "invalid_envelope"],
    ["an extra empty field", { ...good, note: "" }, "unknown_or_missing_field"],
    ["a missing field", withoutRealm, "unknown_or_missing_field"],
    ["version 2, before any key is looked at", { ...good, version: 2, signingKey: "!" }, "unsupported_version"],
    ['version "1"', { ...good, version: "1" }, "unsupported_version"],
    ["an upper-case realm", { ...good, realm: "Vask-dev" }, "invalid_realm"],
    ["an account that is no identifier", { ...good, accountId: "-1" }, "invalid_identifier"],
    ["a padded signing key", { ...good, signingKey: `${signing}=` }, "invalid_encoding"],
    ["trailing bits in the signing key", { ...good, signingKey: trailing }, "invalid_encoding"],
    ["a signing key one byte short", { ...good, signingKey: signing.slice(0, 42) }, "invalid_encoding"],
    ["the upper-case key id", { ...good, keyId: (good.keyId as string).toUpperCase() }, "key_id_mismatch"],
    ["a compressed-point prefix", rekeyed(good, (b) => void (b[0] = 0x02)), "invalid_public_key"],
    ["a P-256 key off the curve", rekeyed(good, (b) => void (b[64] ^= 0x01)), "invalid_envelope"],
    [
      "an Ed25519 key with y = 2 (no x on the curve)",
      rekeyed(good, (b) => b.set([2, ...new Array(31).fill(0)]), "signingKey"),
      "invalid_envelope",
    ],
  ])("refuses %s", async (_name, card, code) => {
    expect(await codeOf(card)).toBe(code);
  });
});
