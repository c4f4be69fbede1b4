// Answers the shell's real file dialog the way a user would: finds it by its title, pastes a path
// into its location entry and confirms.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { eventually, PATIENCE_MS } from "./wait.mjs";

const run = promisify(execFile);

/**
 * `returns` is how many times Return may be pressed while the dialog stays open: a dialog that opens
 * on recent files shows the location entry's completion list over the pasted path, and that list
 * takes the first Return for itself (choosing the same path); the dialog answers on the next one.
 */
export async function chooseInFileDialog(title, file, { returns = 1 } = {}) {
  const { stdout } = await run("xdotool", ["search", "--sync", "--name", title], { timeout: PATIENCE_MS });
  const dialog = stdout.trim().split("\n")[0];
  await run("xdotool", ["windowfocus", "--sync", dialog]);
  // The path goes in as one paste rather than typed key by key, which the location entry's
  // completion would race. The dialog opens its location entry for a paste and asks the
  // clipboard's owner for the text; xclip counts the requests it has answered ("waiting for
  // request number N" once N-1 are answered, and only after the answer is sent), so Return is
  // pressed only once the text is on its way, and the dialog reads its events in order.
  const owner = spawn("xclip", ["-selection", "clipboard", "-verbose", "-quiet", "-i"], {
    stdio: ["pipe", "ignore", "pipe"],
  });
  let ownerSays = "";
  owner.stderr.on("data", (chunk) => (ownerSays += chunk));
  owner.stdin.end(file);
  const answered = () => Math.max(0, ...[...ownerSays.matchAll(/request number (\d+)/g)].map((m) => Number(m[1]) - 1));
  try {
    if (!(await eventually(() => /request number 1\b/.test(ownerSays))))
      throw new Error(`xclip did not take the clipboard: ${ownerSays}`);
    await run("xdotool", ["key", "--window", dialog, "ctrl+v"]);
    if (!(await eventually(() => answered() >= 1))) throw new Error("the dialog never asked for the pasted text");
    const open = async () =>
      (await run("xdotool", ["search", "--onlyvisible", "--name", title]).catch(() => ({ stdout: "" }))).stdout.trim() !==
      "";
    await run("xdotool", ["key", "--window", dialog, "Return"]);
    for (let presses = 1; presses < returns; presses++) {
      if (await eventually(async () => !(await open()), 5_000)) break;
      await run("xdotool", ["key", "--window", dialog, "Return"]);
    }
  } finally {
    owner.kill("SIGTERM");
  }
}
