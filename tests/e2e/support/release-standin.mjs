// The desktop's release endpoint played by the TypeScript stand-in: it serves what a test writes
// under its folder (see tools/standin's release role).
import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

/** Resolves with the endpoint's URL, once it listens, and a stop. */
export async function startReleaseStandin(dir) {
  const child = spawn(process.execPath, [path.join(repo, "tools/standin/dist/main.js"), "release"], {
    env: { ...process.env, VASK_RELEASE_DIR: dir },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on("line", (line) => {
      const msg = JSON.parse(line);
      if (msg.type === "vask-release-ready") resolve(msg.url);
    });
    child.once("exit", () => reject(new Error("the release stand-in ended")));
  });
  return { url, stop: () => child.kill("SIGTERM") };
}
