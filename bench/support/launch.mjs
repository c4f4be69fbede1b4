// Starts a program the way a user's session would (a fresh HOME and XDG folders, so no cache or
// website data of an earlier run helps it) and times exec → the page's boot line.
import { spawn } from "node:child_process";
import { freshHome } from "../../tests/e2e/support/fresh-home.mjs";
import { processTree } from "./memory.mjs";

export const BOOT_LINE = "[vask] boot ready";

export { freshHome };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// A running program whose output is watched as it arrives. WebKit writes the page's console
// messages to the web process's stderr (not stdout, whatever the setting's name says), without
// buffering, and the line's end may come in a later write: so watchers look at the text as a
// whole, not at finished lines.
export class Launched {
  constructor(binary, args, env) {
    this.text = { stdout: "", stderr: "" };
    this.watchers = [];
    this.exited = null;
    this.closed = false;
    this.startNs = process.hrtime.bigint();
    this.child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.pid = this.child.pid;
    for (const stream of ["stdout", "stderr"]) {
      this.child[stream].setEncoding("utf8");
      this.child[stream].on("data", (chunk) => {
        const atNs = process.hrtime.bigint();
        this.text[stream] += chunk;
        for (const w of [...this.watchers]) w(stream, atNs);
      });
    }
    this.child.on("error", (error) => {
      // exec itself failed: no exit or close follows
      this.exited = { error: error.message };
      this.closed = true;
      for (const w of [...this.watchers]) w(null, null);
    });
    this.child.on("exit", (code, signal) => {
      this.exited = { code, signal };
    });
    // Output may still be on its way when the exit is reported; a watcher gives up only once the
    // streams have closed.
    this.child.on("close", () => {
      this.closed = true;
      for (const w of [...this.watchers]) w(null, null);
    });
  }

  tail(stream) {
    return this.text[stream].slice(-3000);
  }

  // Resolves with { value, ms } as soon as `test(text)` on the stream gives a value (anything
  // but undefined); ms counts from exec to the arrival of the output that satisfied it.
  waitFor(stream, test, timeoutMs) {
    return new Promise((resolve, reject) => {
      const watcher = (from, atNs) => {
        if (from === stream) {
          const value = test(this.text[stream]);
          if (value !== undefined) return done(() => resolve({ value, ms: Number(atNs - this.startNs) / 1e6 }));
        }
        if (this.closed)
          return done(() =>
            reject(new Error(`exited (${JSON.stringify(this.exited)}) first; stderr:\n${this.tail("stderr")}`)),
          );
      };
      const timer = setTimeout(
        () => done(() => reject(new Error(`nothing within ${timeoutMs} ms; stderr:\n${this.tail("stderr")}`))),
        timeoutMs,
      );
      const done = (fn) => {
        clearTimeout(timer);
        this.watchers = this.watchers.filter((w) => w !== watcher);
        fn();
      };
      this.watchers.push(watcher);
      watcher(stream, this.startNs);
    });
  }

  // Ends the program and everything it started, and waits until all of it is gone so the next
  // start meets a quiet machine (and a free application name on the session bus).
  async stop() {
    const tree = processTree(this.pid).map((p) => p.pid);
    if (!this.exited) this.child.kill("SIGTERM");
    const deadline = Date.now() + 5000;
    while (Date.now() < deadline && (!this.exited || tree.some(alive))) await sleep(25);
    for (const pid of tree.filter(alive)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // gone meanwhile
      }
    }
    while (!this.exited) await sleep(25);
  }
}
