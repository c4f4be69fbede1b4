// A private HOME, XDG folders and data root for one run of the shell, removed afterwards.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export function freshHome(prefix = "vask-run-") {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  for (const sub of ["home", "data", "config", "cache"]) mkdirSync(path.join(root, sub), { recursive: true });
  mkdirSync(path.join(root, "runtime"), { mode: 0o700 });
  return {
    root,
    env: {
      HOME: path.join(root, "home"),
      XDG_DATA_HOME: path.join(root, "data"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_CACHE_HOME: path.join(root, "cache"),
      XDG_RUNTIME_DIR: path.join(root, "runtime"),
      VASK_HOME: path.join(root, "home", ".tond"),
      NO_AT_BRIDGE: "1",
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}
