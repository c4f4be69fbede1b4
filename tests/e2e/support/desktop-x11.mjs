// The X desktop around the shell in tests: a window manager, and the windows as the user sees
// them (title, place, size, mapped or not, which one has the keyboard).
import { execFileSync, spawn } from "node:child_process";
import { eventually } from "./wait.mjs";

function run(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch (e) {
    // xdotool ends with an error when a window goes away while it searches; what it found stands.
    return typeof e.stdout === "string" ? e.stdout : "";
  }
}

// Openbox on the test's display, ready once it answers as the window manager.
export async function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  const up = await eventually(() => run("wmctrl", ["-m"]).length > 0);
  if (!up) throw new Error("openbox did not start");
  return { stop: () => wm.kill("SIGTERM") };
}

// Ids (decimal) of the shell's own windows whose title is exactly `title`, mapped or not. (The
// tray's fallback window carries the same title under another class.)
export function windowsTitled(title) {
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return run("xdotool", ["search", "--name", `^${escaped}$`])
    .split("\n")
    .filter(Boolean)
    .map(Number)
    .filter((id) => run("xprop", ["-id", String(id), "WM_CLASS"]).includes('"vask-desktop"'));
}

// Place (of the client area on the screen), size and map state of one window.
export function geometry(id) {
  const info = run("xwininfo", ["-id", String(id)]);
  const num = (label) => Number((info.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
  return {
    id,
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
    width: num("Width"),
    height: num("Height"),
    mapped: /Map State: IsViewable/.test(info),
  };
}

export function activeWindow() {
  const id = run("xdotool", ["getactivewindow"]).trim();
  return id ? Number(id) : null;
}

// Closes a window as the user would from the desktop (the window receives a close request).
export function closeWindow(id) {
  run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`]);
}
