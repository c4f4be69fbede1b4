// The pending-send store, its sealing and the file-hashing worker in the real shell: WebKitGTK's
// Web Crypto, IndexedDB and module workers are not Chromium's. The interface's real modules are
// built into a test-only page (../web/friend-sends-harness) that the shell's page imports from a
// loopback server; sealed records written in one run of the program are read in the next.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { after, before, test } from "node:test";
import { freshHome } from "../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { serveHarnessModules } from "../support/harness-modules.mjs";
import { openInNode, sealInNode } from "../support/pending-records.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-friend-sends-");
let session;
let harness;
let entry;
let worker;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  harness = await serveHarnessModules("friend-sends-harness");
  entry = harness.entry;
  worker = harness.asset(/^friend-file-hash\.worker-.*\.js$/);
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" }, home });
});

after(async () => {
  await session?.close();
  harness?.close();
  home.remove();
});

const pendingKey = { version: 1, id: "key-shell", key: randomBytes(32).toString("base64url") };
const scope = JSON.stringify(["http://account.invalid", "1000042"]);
const intentFor = (id, text) => ({
  id,
  conversation: "person:20001",
  text,
  createdAt: 1_797_000_000_000,
  files: [],
  payload: { kind: "send", body: { to: "20001", text, idempotencyKey: id } },
});

async function booted() {
  const r = await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready");
  assert.deepEqual(r, { ok: true });
}

test("the shell's page seals records Node opens, and opens records Node sealed", async () => {
  await booted();
  const intent = intentFor("5d41402a-bc4b-4a76-b971-9d911017c592", "来自壳的消息");
  const fromNode = sealInNode(intent, pendingKey, scope);

  const r = await inPage(
    session.client,
    async (url, intent, key, scope, record) => {
      await import(url);
      const f = window.__friendSends;
      const sealed = await f.sealIntent(intent, key, scope);
      const opened = await f.openSealedRecord(record, key, scope);
      const other = await f.openSealedRecord(record, key, scope.replace("1000042", "1000043")).then(
        () => "opened",
        (e) => e.code,
      );
      return { sealed, opened, other };
    },
    entry,
    intent,
    pendingKey,
    scope,
    fromNode,
  );
  assert.equal(r.err, undefined, r.err);
  assert.deepEqual(openInNode(r.ok.sealed, pendingKey, scope, intent.id), intent);
  assert.deepEqual(r.ok.opened, intent);
  assert.equal(r.ok.other, "friend_pending_storage_invalid");
});

test("the hashing worker runs as a module worker in the shell and gives Node's digest", async () => {
  await booted();
  const sizes = [0, 1, 2 * 1024 * 1024 + 1, 5 * 1024 * 1024 + 3];
  const r = await inPage(
    session.client,
    async (url, workerUrl, sizes) => {
      await import(url);
      // A worker must come from the page's own origin: a module of that origin imports the built one.
      const wrapper = URL.createObjectURL(
        new Blob([`import ${JSON.stringify(workerUrl)};`], { type: "text/javascript" }),
      );
      const digests = [];
      for (const n of sizes) {
        const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 255);
        const progress = [];
        digests.push({
          sha256: await window.__friendSends.hashFile(new Blob([bytes]), {
            onProgress: (b) => progress.push(b),
            startWorker: () => new Worker(wrapper, { type: "module" }),
          }),
          first: progress[0] ?? null,
        });
      }
      return digests;
    },
    entry,
    worker,
    sizes,
  );
  assert.equal(r.err, undefined, r.err);
  const patterned = (n) => Buffer.from(Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 255));
  assert.deepEqual(
    r.ok,
    sizes.map((n) => ({
      sha256: createHash("sha256").update(patterned(n)).digest("hex"),
      first: n === 0 ? null : Math.min(n, 2 * 1024 * 1024),
    })),
  );
});

test("sealed intents kept in the shell's IndexedDB open after the program restarts", async () => {
  await booted();
  const intents = [
    intentFor("0b1c2d3e-4f50-4a6b-8c7d-8e9fa0b1c2d3", "第一条"),
    intentFor("1c2d3e4f-5061-4b7c-9d8e-9fa0b1c2d3e4", "second"),
  ];
  const put = await inPage(
    session.client,
    async (url, intents, key, scope) => {
      await import(url);
      const f = window.__friendSends;
      const store = f.createPendingStore();
      for (const intent of intents) await store.put(await f.sealIntent(intent, key, scope));
      return (await store.list(scope)).length;
    },
    entry,
    intents,
    pendingKey,
    scope,
  );
  assert.deepEqual(put, { ok: 2 });

  await session.close();
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" }, home });
  await booted();
  const r = await inPage(
    session.client,
    async (url, key, scope) => {
      await import(url);
      const f = window.__friendSends;
      const records = await f.createPendingStore().list(scope);
      return Promise.all(records.map((record) => f.openSealedRecord(record, key, scope)));
    },
    entry,
    pendingKey,
    scope,
  );
  assert.equal(r.err, undefined, r.err);
  assert.deepEqual(
    r.ok.sort((a, b) => a.id.localeCompare(b.id)),
    intents,
  );
});
