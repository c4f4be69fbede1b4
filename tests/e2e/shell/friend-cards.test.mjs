// Device cards checked in the real shell: WebKitGTK's Web Crypto is not Chromium's, and a key that
// one engine's raw import lets through must be refused here too. The interface's real card module
// is built into a test-only page (../web/friends-harness) whose modules the shell's page imports
// from a loopback server.
import assert from "node:assert/strict";
import { createECDH, createHash, generateKeyPairSync } from "node:crypto";
import { after, before, test } from "node:test";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { serveHarnessModules } from "../support/harness-modules.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
let session;
let harness;
let entry;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  harness = await serveHarnessModules("friends-harness");
  entry = harness.entry;
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" } });
});

after(async () => {
  await session?.close();
  harness?.close();
});

/** The key id as a second implementation computes it: six fields, sorted by hand, JSON.stringify. */
function withKeyId(fields) {
  const names = ["accountId", "deviceId", "encryptionKey", "realm", "signingKey", "version"];
  const text = JSON.stringify(Object.fromEntries(names.map((n) => [n, fields[n]])));
  return { ...fields, keyId: createHash("sha256").update(text).digest("hex") };
}

function nodeCard() {
  const signingKey = generateKeyPairSync("ed25519").publicKey.export({ format: "jwk" }).x;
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

function rekeyed(card, field, change) {
  const bytes = Buffer.from(card[field], "base64url");
  change(bytes);
  const { keyId: _old, ...rest } = card;
  return withKeyId({ ...rest, [field]: bytes.toString("base64url") });
}

test("the shell's page accepts real cards and refuses the same broken ones Chromium refuses", async () => {
  await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready");
  const good = nodeCard();
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const cases = [
    [
      "known answer",
      {
        version: 1,
        realm: "vask-dev",
        accountId: "1000042",
        deviceId: "dev-1",
        signingKey: "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo",
        encryptionKey: "BGsX0fLhLEJH-Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU",
        keyId: "1f4a6766e987b6665cf5fb0eb6578be57a2b307d114c4a0c93ae4660b7d9c20f",
      },
      "ok",
    ],
    ["node:crypto card", good, "ok"],
    ["extra field", { ...good, note: "" }, "unknown_or_missing_field"],
    ["version 2", { ...good, version: 2 }, "unsupported_version"],
    ["upper-case key id", { ...good, keyId: good.keyId.toUpperCase() }, "key_id_mismatch"],
    ["padding", { ...good, signingKey: `${good.signingKey}=` }, "invalid_encoding"],
    [
      "trailing bits",
      { ...good, signingKey: good.signingKey.slice(0, 42) + alphabet[alphabet.indexOf(good.signingKey[42]) | 1] },
      "invalid_encoding",
    ],
    ["first byte 0x02", rekeyed(good, "encryptionKey", (b) => void (b[0] = 0x02)), "invalid_public_key"],
    ["P-256 y flipped", rekeyed(good, "encryptionKey", (b) => void (b[64] ^= 0x01)), "invalid_envelope"],
    ["Ed25519 y = 2", rekeyed(good, "signingKey", (b) => b.set([2, ...new Array(31).fill(0)])), "invalid_envelope"],
  ];
  const outcome = await inPage(
    session.client,
    async (url, cards) => {
      await import(url);
      const results = [];
      for (const card of cards)
        results.push(
          await window.__friendsHarness.verifyDeviceCard(card).then(
            () => "ok",
            (e) => e.code ?? String(e),
          ),
        );
      return results;
    },
    entry,
    cases.map(([, card]) => card),
  );
  assert.deepEqual(
    Object.fromEntries(cases.map(([name], i) => [name, outcome.ok?.[i] ?? outcome.err])),
    Object.fromEntries(cases.map(([name, , code]) => [name, code])),
  );
});
