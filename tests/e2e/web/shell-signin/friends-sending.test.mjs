// Sending to a friend from the real shell, with the TypeScript stand-ins beside it: a file chosen in
// the shell's own dialog reaches the seeded friend byte for byte, and a message the daemon refused
// is still there after the program restarts, and once retried the friend has it once.
// The friend's side is read at the stand-in's friend world, as that account's desktop would read it.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, test } from "node:test";
import { chooseInFileDialog } from "../../support/file-dialog.mjs";
import { standinShell } from "../../support/standin-shell.mjs";
import { eventually } from "../../support/wait.mjs";

const shell = standinShell("vask-friends-sending-", { env: { GSETTINGS_BACKEND: "keyfile" } });
const { home, page, until: waitFor } = shell;
const FRIEND = "20001";
let daemonUrl;
let me;

const control = async (route, body) => {
  const response = await fetch(`${daemonUrl}/__standin/${route}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${route}: ${response.status}`);
  return response;
};

/** The messages the friend has from the signed-in account, newest first, as the friend's desktop lists them. */
async function friendsView() {
  const reply = await control("friends/command", {
    as: FRIEND,
    operation: "messages.list",
    params: { conversation: `person:${me}`, limit: 100 },
  }).then((r) => r.json());
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.data.items;
}

/** Starts the program on the test's home, signs in if asked to, and opens the conversation with the friend. */
async function openConversation() {
  await shell.start();
  await waitFor(
    () => document.querySelector("#vask-agent-sidebar") || document.querySelector(".vask-login-btn:not([disabled])"),
  );
  if (await page(async () => !document.querySelector("#vask-agent-sidebar"))) {
    await page(async () => document.querySelector(".vask-login-btn").click());
    await waitFor(() => document.querySelector("#vask-agent-sidebar"));
  }
  daemonUrl = await page(async () => window.__VASK_DESKTOP__.daemonUrl);
  me = (await control("friends/me").then((r) => r.json())).accountId;
  await page(async (peerId) => {
    window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: { peerId } }));
  }, FRIEND);
  await waitFor(() => document.querySelector(".friends-composer-input:not([disabled])"));
}

/** Types into the composer with the keyboard and sends with Enter. */
async function typeAndSend(words) {
  const input = await shell.session.client.findElement("css selector", ".friends-composer-input");
  await shell.session.client.elementSendKeys(Object.values(input)[0], `${words}\uE007`);
}

before(async () => {
  // GTK's file dialog opens on recent files without a folder to start in, where a pasted path only
  // selects; starting in the working folder makes Return choose the file, as a user sees it.
  const settings = path.join(home.env.XDG_CONFIG_HOME, "glib-2.0", "settings");
  mkdirSync(settings, { recursive: true });
  writeFileSync(path.join(settings, "keyfile"), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  await openConversation();
});

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

test("a file chosen in the shell's dialog reaches the friend byte for byte", async () => {
  const file = path.join(home.root, "海边.mp4");
  const bytes = randomBytes(300_007);
  writeFileSync(file, bytes);

  await page(async () => {
    const button = [...document.querySelectorAll(".friends-composer button")].find(
      (b) => b.textContent.trim() === "文件",
    );
    button.click();
  });
  await chooseInFileDialog("选择文件", file);
  await waitFor(() =>
    [...document.querySelectorAll('.friends-composer li[data-state="ready"]')].some((li) =>
      li.textContent.includes("海边.mp4"),
    ),
  );
  await typeAndSend("给你的视频");

  const received = await eventually(async () =>
    (await friendsView()).find((m) => m.text === "给你的视频" && m.attachments?.length === 1),
  );
  assert.ok(received, "the friend never got the message with its file");
  const [attachment] = received.attachments;
  assert.deepEqual({ name: attachment.name, size: attachment.size }, { name: "海边.mp4", size: bytes.length });
  const content = await control("friends/attachment-content", {
    as: FRIEND,
    request: received.requestId,
    attachment: attachment.id,
  });
  assert.equal(sha256(Buffer.from(await content.arrayBuffer())), sha256(bytes));
  // The sender's conversation shows it sent and the chosen file gone from the composer.
  await waitFor(
    () =>
      [...document.querySelectorAll('.friends-message[data-direction="out"]:not(.friends-message--local)')].some(
        (m) => m.textContent.includes("给你的视频") && m.textContent.includes("海边.mp4"),
      ) && !document.querySelector(".friends-composer li"),
  );
});

/** The sealed waiting messages in the page's store, each as its id and the nonce it was last sealed with. */
const sealedIntents = () =>
  page(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("vask-friends-pending-v1");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const all = db.transaction("intents").objectStore("intents").getAll();
          all.onsuccess = () => {
            db.close();
            resolve(all.result.map((r) => `${r.id}:${r.iv}`));
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );

test("a send the daemon refused is kept across a restart of the program and, retried, goes out once", async () => {
  const words = `重启前写的 ${randomBytes(4).toString("hex")}`;
  await control("faults", {
    method: "POST",
    path: "/frends/command",
    when: { operation: "send" },
    status: 503,
    gate: "send-answer",
    times: 1,
  });
  await typeAndSend(words);
  // The message is sealed on disk before it is sent; the refusal is held until that is seen.
  const asked = await eventually(async () =>
    (await control("requests").then((r) => r.json())).some(
      (r) => r.path === "/frends/command" && r.body?.operation === "send" && r.body?.params?.text === words,
    ),
  );
  assert.ok(asked, "the send never reached the daemon");
  const sealedWhileSending = await sealedIntents();
  assert.ok(sealedWhileSending.length > 0, "nothing sealed while sending");
  await control("faults/release", { gate: "send-answer" });
  await waitFor(
    (words) =>
      [...document.querySelectorAll(".friends-message--local")].some(
        (m) => m.textContent.includes(words) && m.querySelector(".friends-message-status--failed"),
      ),
    words,
  );
  // The failure is sealed again with the message before the program ends.
  const resealed = await eventually(async () =>
    (await sealedIntents()).some((entry) => !sealedWhileSending.includes(entry)),
  );
  assert.ok(resealed, "the failed message was not sealed again");
  assert.equal((await friendsView()).filter((m) => m.text === words).length, 0);

  await shell.close();
  // The daemon starts afresh with the program, without the fault.
  await openConversation();
  await waitFor(
    (words) =>
      [...document.querySelectorAll(".friends-message--local")].some(
        (m) => m.textContent.includes(words) && m.querySelector(".friends-message-status--failed"),
      ),
    words,
  );
  await page(async (words) => {
    const row = [...document.querySelectorAll(".friends-message--local")].find((m) => m.textContent.includes(words));
    [...row.querySelectorAll("button")].find((b) => b.textContent.trim() === "重试").click();
  }, words);
  await waitFor(
    (words) =>
      [...document.querySelectorAll('.friends-message[data-direction="out"]:not(.friends-message--local)')].some((m) =>
        m.textContent.includes(words),
      ) && ![...document.querySelectorAll(".friends-message--local")].some((m) => m.textContent.includes(words)),
    words,
  );
  assert.equal((await friendsView()).filter((m) => m.text === words).length, 1);
});
