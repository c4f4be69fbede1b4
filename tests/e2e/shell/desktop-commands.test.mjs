// The small desktop commands, the link opener, prompt configurations and the file commands through
// the real IPC path of the running shell. Stub launchers come first on the shell's PATH and record
// every argument they get; a stand-in notification service on the test bus records notifications;
// the one real file dialog is driven with xdotool.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { chooseInFileDialog } from "../support/file-dialog.mjs";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { eventually, PATIENCE_MS } from "../support/wait.mjs";

const run = promisify(execFile);
const binary = process.env.VASK_DESKTOP_BINARY;
const work = mkdtempSync(path.join(tmpdir(), "vask-desktop-e2e-"));
const bin = path.join(work, "bin");
const record = path.join(work, "record");
const statusFile = path.join(work, "status");
const holdFile = path.join(work, "hold");
let session;

function writeLaunchers() {
  mkdirSync(bin);
  for (const name of ["xdg-open", "gio"]) {
    writeFileSync(
      path.join(bin, name),
      `#!/bin/sh\n{ echo ${name}; for a in "$@"; do printf '<%s>\\n' "$a"; done; } >> '${record}'\n` +
        // Stays in the foreground for as long as the test holds it.
        `while [ -f '${holdFile}' ]; do sleep 0.05; done\n` +
        `exit $(cat '${statusFile}' 2>/dev/null || echo 0)\n`,
      { mode: 0o755 },
    );
  }
}
const recorded = () => (existsSync(record) ? readFileSync(record, "utf8") : "");
const forgetRecord = () => rmSync(record, { force: true });
const invoke = (command, args) => inPage(session.client, (c, a) => window.__VASK_SHELL__.invoke(c, a), command, args);

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  writeLaunchers();
  session = await startShellSession({
    binary,
    env: { VASK_DESKTOP_ENV: "dev", PATH: `${bin}:${process.env.PATH}` },
  });
  const boot = await inPageUntil(session.client, () => typeof window.__VASK_SHELL__ === "object");
  assert.equal(boot.ok, true);
});

after(async () => {
  await session?.close();
  rmSync(work, { recursive: true, force: true });
});

test("desktop_open_url hands the target to the first launcher as one argument", async () => {
  forgetRecord();
  const target = `https://example.com/a b;$(touch ${work}/pwned) \`id\``;
  assert.deepEqual(await invoke("desktop_open_url", { url: target }), { ok: null });
  assert.equal(recorded(), `xdg-open\n<${target}>\n`);
  assert.equal(existsSync(path.join(work, "pwned")), false);
});

test("a launcher's non-zero exit rejects and the next launcher never runs", async () => {
  forgetRecord();
  writeFileSync(statusFile, "4");
  try {
    const r = await invoke("desktop_open_url", { url: "https://example.com/x" });
    assert.equal(r.err, "打开系统浏览器失败: xdg-open exited with status 4");
    assert.equal(recorded(), "xdg-open\n<https://example.com/x>\n");
  } finally {
    rmSync(statusFile, { force: true });
  }
});

test("a launcher that stays in the foreground does not hold the main thread", async () => {
  forgetRecord();
  writeFileSync(holdFile, "");
  try {
    await inPage(session.client, async () => {
      const opening = window.__VASK_SHELL__.invoke("desktop_open_url", { url: "https://example.com/slow" });
      window.__e2eOpening = opening.then(
        () => "opened",
        (e) => `failed: ${e}`,
      );
      window.__e2eOpening.then((outcome) => (window.__e2eOpened = outcome));
    });
    assert.ok(await eventually(() => recorded().includes("<https://example.com/slow>")), "the launcher never ran");
    // A synchronous command is answered on the main thread, so it answers only if the launcher
    // does not hold that thread; the launcher's own command is still waiting for it.
    assert.deepEqual(await invoke("desktop_focus_main_window"), { ok: null });
    const meanwhile = await inPage(session.client, async () => window.__e2eOpened ?? "waiting");
    assert.deepEqual(meanwhile, { ok: "waiting" }, "the command did not wait for its launcher");
  } finally {
    rmSync(holdFile, { force: true });
  }
  assert.deepEqual(await inPage(session.client, () => window.__e2eOpening), { ok: "opened" });
});

test("refused targets never reach a launcher; a folder and our own links open", async () => {
  forgetRecord();
  const tool = path.join(work, "tool");
  writeFileSync(tool, "#!/bin/sh\n");
  chmodSync(tool, 0o755);
  const entry = path.join(work, "evil.desktop");
  writeFileSync(entry, "[Desktop Entry]\nType=Application\nExec=sh\n");
  const installer = path.join(work, "setup.exe");
  writeFileSync(installer, Buffer.from([0x4d, 0x5a, 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xff, 0xff, 0, 0]));
  const refused = [
    "-x",
    " --help",
    "javascript:alert(1)",
    tool,
    `file://${tool}`,
    `file://${tool}?x=1`,
    entry,
    installer,
    path.join(work, "missing.txt"),
  ];
  for (const url of refused) {
    const r = await invoke("desktop_open_url", { url });
    assert.match(r.err ?? "", /^打开系统浏览器失败: refusing to open /, url);
  }
  assert.equal(recorded(), "");
  for (const url of [work, "vask://card/1", "vaskapp://invite/x"])
    assert.deepEqual(await invoke("desktop_open_url", { url }), { ok: null }, url);
  assert.equal(recorded(), `xdg-open\n<${work}>\nxdg-open\n<vask://card/1>\nxdg-open\n<vaskapp://invite/x>\n`);
});

test("a folder path beginning with ~ opens in the shell's home; one that does not exist is refused", async () => {
  forgetRecord();
  const home = path.join(session.root, "home");
  mkdirSync(path.join(home, ".tond", "themes"), { recursive: true });
  assert.deepEqual(await invoke("desktop_open_url", { url: "~/.tond/themes" }), { ok: null });
  assert.deepEqual(await invoke("desktop_open_url", { url: "~" }), { ok: null });
  const missing = await invoke("desktop_open_url", { url: "~/.tond/missing" });
  assert.match(missing.err ?? "", /^打开系统浏览器失败: refusing to open /);
  assert.equal(recorded(), `xdg-open\n<${home}/.tond/themes>\nxdg-open\n<${home}>\n`);
});

test("a _blank link in the top frame reaches the opener; one inside a frame or handled by the page does not", async () => {
  forgetRecord();
  const before = await inPage(session.client, async () => {
    // One layer above whatever the interface shows (a splash, a clip), so the clicks land here.
    const stage = document.createElement("div");
    stage.id = "e2e-stage";
    stage.style.cssText =
      "position:fixed;inset:0 auto auto 0;z-index:2147483647;background:#fff;padding:8px;" +
      "display:flex;flex-direction:column;gap:8px";
    const link = (id, href) => {
      const a = document.createElement("a");
      a.id = id;
      a.href = href;
      a.target = "_blank";
      a.textContent = id;
      return a;
    };
    stage.appendChild(link("e2e-top-link", "https://example.com/top"));
    // A click the page handles itself stays the page's.
    const handled = link("e2e-handled-link", "https://example.com/handled");
    handled.addEventListener("click", (e) => e.preventDefault());
    stage.appendChild(handled);
    const frame = document.createElement("iframe");
    frame.id = "e2e-frame";
    frame.style.cssText = "width:300px;height:100px";
    frame.srcdoc =
      '<a id="e2e-frame-link" href="https://example.com/framed" target="_blank" ' +
      'onclick="document.body.dataset.clicked = 1">framed link</a>';
    await new Promise((resolve) => {
      frame.onload = resolve;
      stage.appendChild(frame);
      document.body.appendChild(stage);
    });
    return location.href;
  });
  const { client } = session;
  const link = await client.findElement("css selector", "#e2e-top-link");
  await client.elementClick(Object.values(link)[0]);
  assert.ok(await eventually(() => recorded().includes("https://example.com/top")), recorded());
  assert.equal(recorded(), "xdg-open\n<https://example.com/top>\n");
  assert.equal(await client.getUrl(), before.ok, "the web view stayed on its page");

  const frame = await client.findElement("css selector", "#e2e-frame");
  await client.switchToFrame(frame);
  const framed = await client.findElement("css selector", "#e2e-frame-link");
  await client.elementClick(Object.values(framed)[0]);
  await client.switchToParentFrame();
  const handled = await client.findElement("css selector", "#e2e-handled-link");
  await client.elementClick(Object.values(handled)[0]);
  // The shell hands followed links to the opener in the order they were followed: once a link
  // followed after those two has reached the opener, they would have been handed over first.
  await inPage(session.client, async () => {
    const a = Object.assign(document.createElement("a"), { id: "e2e-last-link", href: "https://example.com/last" });
    a.target = "_blank";
    a.textContent = "e2e-last-link";
    document.getElementById("e2e-stage").appendChild(a);
  });
  const last = await client.findElement("css selector", "#e2e-last-link");
  await client.elementClick(Object.values(last)[0]);
  assert.ok(await eventually(() => recorded().includes("https://example.com/last")), recorded());
  const clicked = await inPage(
    session.client,
    async () => document.getElementById("e2e-frame").contentDocument.body.dataset.clicked ?? null,
  );
  assert.equal(clicked.ok, "1", "the click inside the frame happened");
  assert.equal(recorded(), "xdg-open\n<https://example.com/top>\nxdg-open\n<https://example.com/last>\n");
  assert.equal(await client.getUrl(), before.ok);
  await inPage(session.client, async () => document.getElementById("e2e-stage").remove());
});

test("the link opener's own command opens only web, mail and phone addresses", async () => {
  forgetRecord();
  const refused = await invoke("shell.open", { path: "file:///bin/sh" });
  assert.match(refused.err ?? "", /only web, mail and phone addresses/);
  assert.deepEqual(await invoke("shell.open", { path: "mailto:someone@example.com" }), { ok: null });
  assert.equal(recorded(), "xdg-open\n<mailto:someone@example.com>\n");
});

test("the page's alert is the web view's own box", async () => {
  await session.client.executeScript("setTimeout(() => alert('e2e alert'), 0); return null;", []);
  // Until the box is up, asking for its text fails.
  const text = await eventually(() => session.client.getAlertText().catch(() => null));
  assert.equal(text, "e2e alert");
  await session.client.acceptAlert();
});

test("desktop_copy_text leaves the text on the clipboard", async () => {
  for (const text of ["第一段\nsecond line", "replaced ✓"]) {
    assert.deepEqual(await invoke("desktop_copy_text", { text }), { ok: null });
    const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { timeout: PATIENCE_MS });
    assert.equal(stdout, text);
  }
});

test("desktop_notify reaches the notification service with the sound hint, its body as text", async () => {
  // No service on the bus yet: the failure carries the bus's text.
  const missing = await invoke("desktop_notify", { title: "t", body: "b" });
  assert.match(missing.err ?? "", /^发送系统通知失败: /);

  const log = path.join(work, "notifications.log");
  const notified = () =>
    (existsSync(log) ? readFileSync(log, "utf8") : "")
      .split("\n")
      .map((line) => line.replace(/^\S+ /, ""))
      .filter((line) => line.startsWith("Notify "));
  const mock = spawn("/usr/bin/python3", ["-m", "dbusmock", "--template", "notification_daemon", "-l", log], {
    stdio: "ignore",
  });
  try {
    await run("gdbus", ["wait", "--session", "--timeout", String(PATIENCE_MS / 1000), "org.freedesktop.Notifications"]);
    assert.deepEqual(await invoke("desktop_notify", { title: "会话完成", body: "done" }), { ok: null });
    const extras = { title: "会话完成", body: "done", subtitle: "s", sessionId: "abc", state: "idle", tag: "t1" };
    assert.deepEqual(await invoke("desktop_notify", extras), { ok: null });

    // The stand-in announces "body-markup" (its default); then it is told it reads plain text.
    const body = `<b>bold</b> & <a href="https://example.com/">link</a> <img src="file:///etc/passwd">`;
    assert.deepEqual(await invoke("desktop_notify", { title: "<i>t</i>", body }), { ok: null });
    await run("gdbus", [
      "call",
      "--session",
      "-d",
      "org.freedesktop.Notifications",
      "-o",
      "/org/freedesktop/Notifications",
      "-m",
      "org.freedesktop.DBus.Mock.AddMethod",
      "org.freedesktop.Notifications",
      "GetCapabilities",
      "",
      "as",
      "ret = ['body']",
    ]);
    assert.deepEqual(await invoke("desktop_notify", { title: "<i>t</i>", body }), { ok: null });

    assert.ok(await eventually(() => notified().length === 4), notified().join("\n"));
    const calls = notified();
    const hints = '[] {"sound-name": "message-new-instant"} -1';
    assert.equal(calls[0], `Notify "Vask" 0 "" "会话完成" "done" ${hints}`);
    assert.equal(calls[1], calls[0], "the extra keys change nothing");
    assert.equal(
      calls[2],
      'Notify "Vask" 0 "" "<i>t</i>" "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&quot;' +
        `https://example.com/&quot;&gt;link&lt;/a&gt; &lt;img src=&quot;file:///etc/passwd&quot;&gt;" ${hints}`,
    );
    assert.equal(calls[3], `Notify "Vask" 0 "" "<i>t</i>" "${body}" ${hints}`);
  } finally {
    mock.kill("SIGTERM");
  }
});

test("focus, native view and prompt configurations", async () => {
  assert.deepEqual(await invoke("desktop_focus_main_window"), { ok: null });
  const caps = await inPage(session.client, async () => {
    const answer = await window.__VASK_SHELL__.invoke("desktop_native_view", { operation: "capabilities", client: 1 });
    return { keys: Object.keys(answer), answer };
  });
  assert.deepEqual(caps.ok.keys, ["cookies", "native", "persistentStorage"]);
  assert.deepEqual(caps.ok.answer, { cookies: false, native: false, persistentStorage: false });
  const other = await invoke("desktop_native_view", { operation: "Capabilities" });
  assert.equal(other.err, "native_view_not_supported_on_this_platform");

  assert.deepEqual(await invoke("desktop_read_prompt_config", { name: "e2e.json" }), { ok: null });
  assert.deepEqual(await invoke("desktop_write_prompt_config", { name: " e2e.json ", contents: '{"a":"提示"}' }), {
    ok: null,
  });
  assert.deepEqual(await invoke("desktop_read_prompt_config", { name: "e2e.json" }), { ok: '{"a":"提示"}' });
  const file = path.join(session.root, "data", "com.tond.desktop", "prompt-configs", "e2e.json");
  assert.equal(readFileSync(file, "utf8"), '{"a":"提示"}');
});

test("a file picked in the real dialog can be read and written, its neighbour cannot", async () => {
  const folder = path.join(work, "picked");
  mkdirSync(folder);
  const file = path.join(folder, "chosen.txt");
  writeFileSync(file, "before");
  writeFileSync(path.join(folder, "neighbour.txt"), "secret");

  const early = await invoke("desktop_fs_read_file", { path: file });
  assert.match(early.err ?? "", /未经文件对话框授权/);

  await session.client.executeScript(
    `window.__e2ePick = window.__VASK_SHELL__.invoke("desktop_fs_dialog",
       { mode: "pick-file", title: "vask e2e pick", defaultPath: arguments[0] }); return null;`,
    [folder],
  );
  await chooseInFileDialog("vask e2e pick", file);
  const picked = await inPage(session.client, () => window.__e2ePick);
  assert.deepEqual(picked, { ok: file });

  const read = await invoke("desktop_fs_read_file", { path: file });
  assert.deepEqual(read.ok, { name: "chosen.txt", size: 6, contentBase64: Buffer.from("before").toString("base64") });
  const written = await invoke("desktop_fs_write_file", {
    path: file,
    contentBase64: Buffer.from("after!!").toString("base64"),
  });
  assert.deepEqual(written, { ok: 7 });
  assert.equal(readFileSync(file, "utf8"), "after!!");
  const neighbour = await invoke("desktop_fs_read_file", { path: path.join(folder, "neighbour.txt") });
  assert.match(neighbour.err ?? "", /未经文件对话框授权/);
});
