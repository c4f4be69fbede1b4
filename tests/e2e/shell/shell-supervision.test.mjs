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

// Polls the daemon's entry in the shell's diagnostics until it matches `wanted`; gives the last one.
async function daemonBecomes(wanted) {
  const r = await inPageUntil(
    session.client,
    async (wanted) => {
      const d = await window.__VASK_SHELL__.invoke("desktop_diagnostics");
      const daemon = d.services.find((s) => s.name === "vask-daemon");
      const entry = { status: daemon.status, lastError: daemon.lastError, pid: daemon.pid };
      return Object.entries(wanted).every(([k, v]) => entry[k] === v) && entry;
    },
    wanted,
  );
  assert.equal(r.err, undefined, r.err);
  assert.ok(r.ok, `the daemon never became ${JSON.stringify(wanted)}`);
  return r.ok;
}

test("a crash-looping daemon is given up, and restart_daemon brings it back", async () => {
  const running = await daemonBecomes({ status: "running" });
  assert.equal(typeof running.pid, "number", JSON.stringify(running));
  const listening = await inPage(session.client, async () => {
    window.__e2eFatal = [];
    await window.__VASK_SHELL__.listen("vask://daemon-fatal", (e) => window.__e2eFatal.push({ payload: e.payload }));
    return true;
  });
  assert.deepEqual(listening, { ok: true });

  // From now on every daemon ends soon after it starts, without ever serving; the running one ends
  // at once. The page's event stream then keeps failing, and the page asks for one restart of its
  // own along the way, which starts the count of crashes over; the shell still gives up in the end.
  writeFileSync(planFile, JSON.stringify({ "vask-daemon": { noListen: true, exitAfterMs: 300, exitCode: 3 } }));
  process.kill(running.pid, "SIGKILL");
  const fatal = await inPageUntil(session.client, () => window.__e2eFatal.length > 0 && window.__e2eFatal);
  assert.deepEqual(fatal.ok[0], { payload: null });
  const givenUp = await daemonBecomes({ status: "error" });
  assert.equal(givenUp.lastError, "daemon 反复崩溃，已停止自动重启（可手动重启）");

  // The daemon behaves again; after a give-up no child is recorded, so the command starts it.
  writeFileSync(planFile, JSON.stringify({}));
  const restarted = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const ready = new Promise((resolve) => shell.listen("vask://daemon-ready", (e) => resolve(e.payload)));
    return { answer: await shell.invoke("restart_daemon"), payload: await ready };
  });
  assert.equal(restarted.err, undefined, restarted.err);
  assert.equal(restarted.ok.answer, null);
  assert.deepEqual(restarted.ok.payload, { port: 23478 });
  assert.equal((await daemonBecomes({ status: "running" })).status, "running");
});
