// The pending-send store, sealing and file hashing in Chromium's own Web Crypto, IndexedDB and
// workers, against the stand-in daemon's reception routes: a test-only page built from web/src
// (../friend-sends-harness) served from its own loopback server, whose origin the daemon allows.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { describe, test } from "node:test";
import { openInNode, sealInNode } from "../../support/pending-records.mjs";
import { eventually } from "../../support/wait.mjs";
import { harnessWithStandins, launchProfile, startTwoDesktops } from "./support.mjs";

// A new account: the stand-in greets it with a friend whose shared device takes its sends.
const OWNER = "1000321";
const SEEDED_FRIEND = "20001";
const { harness, standins } = harnessWithStandins("friend-sends-harness", {
  start: (h) => startTwoDesktops(OWNER, SEEDED_FRIEND, { VASK_DAEMON_ALLOWED_ORIGINS: h.url }),
});

/** A harness page of `profile` pointed at a desktop's daemon, signed in as that desktop's account. */
async function openHarness(profile, daemonUrl = standins.daemonUrl) {
  const page = await profile.context.newPage();
  await page.addInitScript((url) => {
    window.__VASK_DESKTOP__ = { daemonUrl: url, environment: "dev" };
  }, daemonUrl);
  await page.goto(`${harness.url}/index.html`);
  await signedIn(page);
  return page;
}

async function signedIn(page) {
  await page.waitForFunction(() => !!window.__friendSends);
  return page.evaluate(() => window.__friendSends.signIn());
}

async function withProfile(run) {
  const profile = await launchProfile();
  try {
    await run(profile);
  } finally {
    await profile.close();
  }
}

const patterned = (size) => Buffer.from(Uint8Array.from({ length: size }, (_, i) => (i * 31 + 7) & 255));
const SLICE = 2 * 1024 * 1024;

const intentFor = (id) => ({
  id,
  conversation: "device:20001:20001:lzx-studio",
  text: "the report, please",
  createdAt: Date.now(),
  files: [],
  payload: {
    kind: "reception",
    body: {
      to: "20001/lzx-studio",
      text: "the report, please",
      idempotencyKey: id,
      sourceSessionId: null,
      sourceKind: "chat",
    },
  },
});

describe("friend sends in Chromium", () => {
  test("hashes files in the module worker, slice by slice, to the digest Node computes", async () => {
    await withProfile(async (profile) => {
      const page = await openHarness(profile);
      for (const size of [0, 1, SLICE, SLICE + 1, 2 * SLICE + 12_345]) {
        const result = await page.evaluate(async (n) => {
          const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 255);
          const progress = [];
          const sha256 = await window.__friendSends.hashFile(new Blob([bytes]), {
            onProgress: (b) => progress.push(b),
          });
          return { sha256, progress };
        }, size);
        assert.equal(result.sha256, createHash("sha256").update(patterned(size)).digest("hex"), `${size} bytes`);
        if (size > 0) assert.equal(result.progress[0], Math.min(size, SLICE), "the first slice always reports");
        assert.ok(result.progress.every((b, i) => b <= size && (i === 0 || b > result.progress[i - 1])));
      }
    });
  });

  test("seals records Node opens and opens records Node sealed; a changed byte or scope fails", async () => {
    await withProfile(async (profile) => {
      const page = await openHarness(profile);
      const key = { version: 1, id: "key-7", key: randomBytes(32).toString("base64url") };
      const intent = intentFor("0d2c6a5e-1b1f-4c55-9a0e-7a0f4b1c2d3e");
      const scope = JSON.stringify(["http://account.invalid", OWNER]);

      const sealed = await page.evaluate(
        ({ intent, key, scope }) => window.__friendSends.sealIntent(intent, key, scope),
        {
          intent,
          key,
          scope,
        },
      );
      assert.deepEqual(openInNode(sealed, key, scope, intent.id), intent);

      const fromNode = sealInNode(intent, key, scope);
      const opened = await page.evaluate(
        async ({ record, key, scope, otherScope }) => {
          const open = (r, s = scope) =>
            window.__friendSends.openSealedRecord(r, key, s).then(
              (value) => value,
              (error) => error.code,
            );
          const flipped = {
            ...record,
            ciphertext:
              record.ciphertext.slice(0, -2) +
              (record.ciphertext.at(-2) === "A" ? "B" : "A") +
              record.ciphertext.at(-1),
          };
          return [await open(record), await open(flipped), await open(record, otherScope)];
        },
        { record: fromNode, key, scope, otherScope: JSON.stringify(["http://account.invalid", "1000043"]) },
      );
      assert.deepEqual(opened, [intent, "friend_pending_storage_invalid", "friend_pending_storage_invalid"]);
    });
  });

  test("holds a scope at 100 records across two pages writing at once", async () => {
    await withProfile(async (profile) => {
      const [first, second] = [await openHarness(profile), await openHarness(profile)];
      const record = (id) => ({
        version: 1,
        id,
        scope: "limits",
        keyId: "k",
        iv: "AAAAAAAAAAAAAAAA",
        ciphertext: "AAAA",
      });
      await first.evaluate(
        async (records) => {
          const store = window.__friendSends.createPendingStore();
          for (const r of records) await store.put(r);
        },
        Array.from({ length: 99 }, (_, i) => record(`r${i}`)),
      );
      const put = (page, r) =>
        page.evaluate(
          (r) =>
            window.__friendSends
              .createPendingStore()
              .put(r)
              .then(
                () => "ok",
                (e) => e.code,
              ),
          r,
        );
      const outcomes = await Promise.all([put(first, record("x")), put(second, record("y"))]);
      assert.deepEqual(outcomes.sort(), ["friend_pending_storage_unavailable", "ok"]);
      assert.equal(await put(second, record("z")), "friend_pending_storage_unavailable");
      assert.equal(
        await second.evaluate(() =>
          window.__friendSends
            .createPendingStore()
            .list("limits")
            .then((l) => l.length),
        ),
        100,
      );
    });
  });

  /** Stages an intent whose send hangs, so it stays in storage, then reloads the page. */
  async function stageThenReload(page, id) {
    await standins.control("daemon", "PUT", "faults", [
      { method: "POST", path: "/frends/reception/send", hang: true, times: 1 },
    ]);
    await page.evaluate(async (intent) => {
      const state = await window.__friendSends.sendState();
      state.configurePendingStorage(true, "standin-desktop");
      await state.friendSendQueue.stage(intent).saved;
    }, intentFor(id));
    await page.reload();
    await signedIn(page);
    await standins.control("daemon", "DELETE", "faults");
  }

  const restore = (page) =>
    page.evaluate(async () => {
      const state = await window.__friendSends.sendState();
      await state.restoreFriendSends();
      return state.pendingStorageError();
    });
  const rows = (page) =>
    page.evaluate(async () =>
      (await window.__friendSends.sendState()).localFriendSends().map((r) => [r.phase, r.error]),
    );
  const stored = (page) =>
    page.evaluate(() => {
      const f = window.__friendSends;
      return f
        .createPendingStore()
        .list(f.scope())
        .then((list) => list.map((r) => r.id));
    });
  const sentWith = async (id) =>
    (await standins.control("daemon", "GET", "friends/reception")).sends.filter((s) => s.idempotencyKey === id).length;

  test("an intent kept before a reload is sent once afterwards and leaves storage", async () => {
    await withProfile(async (profile) => {
      const page = await openHarness(profile);
      const id = "7f3e2d1c-0b9a-4876-9543-210fedcba987";
      await stageThenReload(page, id);
      assert.deepEqual(await stored(page), [id]);
      assert.equal(await restore(page), "");
      await eventually(async () => (await stored(page)).length === 0);
      assert.deepEqual(await rows(page), [["accepted", undefined]]);
      await page.reload();
      await signedIn(page);
      assert.equal(await restore(page), "");
      assert.equal(await sentWith(id), 1);
    });
  });

  test("after the daemon's key rotated, a kept intent is reported and its record stays", async () => {
    await withProfile(async (profile) => {
      const page = await openHarness(profile);
      const id = "1a2b3c4d-5e6f-4a0b-8c1d-2e3f4a5b6c7d";
      await stageThenReload(page, id);
      await standins.control("daemon", "POST", "friends/rotate-pending-key");
      assert.equal(await restore(page), "pendingRestoreFailed");
      assert.deepEqual(await rows(page), []);
      assert.deepEqual(await stored(page), [id]);
      assert.equal(await sentWith(id), 0);
    });
  });

  test("a file dropped on one desktop reaches the friend's desktop byte for byte", async () => {
    await withProfile(async (profileA) => {
      await withProfile(async (profileB) => {
        const a = await openHarness(profileA);
        const b = await openHarness(profileB, standins.peerDaemonUrl);
        const size = 2 * SLICE + 4321;
        const sent = await a.evaluate(
          async ({ size, friend }) => {
            const f = window.__friendSends;
            const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 31 + 7) & 255);
            const composer = f.createPageFileComposer({
              conversation: () => `person:${friend}`,
              allowed: () => true,
              reason: () => "",
              maxBytes: () => 10 * 1024 ** 3,
              openBrowserPicker: () => undefined,
            });
            composer.add([new File([bytes], "sunset.png")]);
            while (!composer.ready()) {
              const failed = composer.chosen().find((c) => c.state === "failed");
              if (failed) throw new Error(failed.error);
              await new Promise((r) => setTimeout(r, 20));
            }
            const [file] = composer.chosen();
            const id = crypto.randomUUID();
            const state = await f.sendState();
            await state.friendSendQueue.enqueue({
              id,
              conversation: `person:${friend}`,
              text: file.name,
              createdAt: Date.now(),
              files: [{ name: file.name, size: file.size }],
              payload: {
                kind: "reception",
                body: {
                  to: friend,
                  text: file.name,
                  idempotencyKey: id,
                  sourceSessionId: null,
                  sourceKind: "chat",
                  uploads: [file.uploadId],
                  fileOnly: true,
                },
              },
            });
            return state.localFriendSends().find((r) => r.id === id);
          },
          { size, friend: SEEDED_FRIEND },
        );
        assert.equal(sent.phase, "accepted");

        const received = await b.evaluate(
          async ({ requestId, from }) => {
            const f = window.__friendSends;
            const listed = await f.command("messages.list", { conversation: `person:${from}`, limit: 20 });
            const message = listed.items.find((m) => m.requestId === requestId);
            const [attachment] = message.attachments;
            const blob = await f.createPageFriendFiles().content({ request: requestId, attachment, direction: "in" });
            const bytes = new Uint8Array(await blob.arrayBuffer());
            let binary = "";
            for (const byte of bytes) binary += String.fromCharCode(byte);
            return { attachment, type: blob.type, base64: btoa(binary) };
          },
          { requestId: sent.requestId, from: OWNER },
        );
        assert.deepEqual({ ...received.attachment, id: "" }, { id: "", name: "sunset.png", kind: "image", size });
        assert.equal(received.type, "image/png");
        assert.ok(Buffer.from(received.base64, "base64").equals(patterned(size)), "the same bytes arrive");
      });
    });
  });
});
