// A daemon that keeps crashing, seen from the page: the fatal event and the give-up status after
// five respawns, then restart_daemon starts it directly and it is announced ready.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const planFile = path.join(mkdtempSync(path.join(tmpdir(), "vask-plan-")), "plan.json");
let session;

before(async () => {
  // The daemon starts well, so the page is listening before the crashes begin.
  writeFileSync(planFile, JSON.stringify({}));
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "stable", VASK_STANDIN_PLAN_FILE: planFile } });
});

after(async () => {
  await session?.close();
});

const daemonStatus = () =>
  inPage(session.client, async () => {
    const d = await window.__VASK_SHELL__.invoke("desktop_diagnostics");
    const daemon = d.services.find((s) => s.name === "vask-daemon");
    return { status: daemon.status, lastError: daemon.lastError, pid: daemon.pid };
  });

test("a crash-looping daemon is given up, and restart_daemon brings it back", async () => {
  const running = await inPageUntil(session.client, async () => {
    const d = await window.__VASK_SHELL__.invoke("desktop_diagnostics");
    const daemon = d.services.find((s) => s.name === "vask-daemon");
    return daemon.status === "running" && daemon.pid;
  });
  assert.equal(typeof running.ok, "number", JSON.stringify(running));
  const listening = await inPage(session.client, async () => {
    window.__e2eFatal = [];
    await window.__VASK_SHELL__.listen("vask://daemon-fatal", (e) => window.__e2eFatal.push({ payload: e.payload }));
    return true;
  });
  assert.deepEqual(listening, { ok: true });

  // From now on every daemon ends soon after it starts; the running one ends at once.
  writeFileSync(planFile, JSON.stringify({ "vask-daemon": { exitAfterMs: 300, exitCode: 3 } }));
  process.kill(running.ok, "SIGKILL");
  const fatal = await inPageUntil(session.client, () => window.__e2eFatal.length > 0 && window.__e2eFatal);
  assert.deepEqual(fatal.ok, [{ payload: null }]);

  const status = await daemonStatus();
  assert.equal(status.ok.status, "error");
  assert.equal(status.ok.lastError, "daemon 反复崩溃，已停止自动重启（可手动重启）");

  // The daemon behaves again; after a give-up no child is recorded, so the command starts it.
  writeFileSync(planFile, JSON.stringify({}));
  const restarted = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const ready = new Promise((resolve) => shell.listen("vask://daemon-ready", (e) => resolve(e.payload)));
    const answer = await shell.invoke("restart_daemon");
    const payload = await ready;
    const d = await shell.invoke("desktop_diagnostics");
    return { answer, payload, status: d.services.find((s) => s.name === "vask-daemon").status };
  });
  assert.equal(restarted.err, undefined, restarted.err);
  assert.equal(restarted.ok.answer, null);
  assert.deepEqual(restarted.ok.payload, { port: 23478 });
  assert.equal(restarted.ok.status, "running");
});
