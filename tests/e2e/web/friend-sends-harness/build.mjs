// Builds the friend-sends harness page with the interface's own Vite (workers as ES modules, as the
// interface ships them) into a folder of the caller's choosing, never web/dist.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../../..");

export async function buildFriendSendsHarness(outDir) {
  const vite = await import(pathToFileURL(path.join(repo, "web/node_modules/vite/dist/node/index.js")).href);
  await vite.build({
    root: here,
    base: "/",
    configFile: false,
    logLevel: "error",
    // The page lives outside web/, so the interface's packages are found in its node_modules.
    resolve: {
      conditions: ["browser"],
      alias: Object.fromEntries(
        ["solid-js", "hash-wasm"].map((name) => [name, path.join(repo, "web/node_modules", name)]),
      ),
    },
    worker: { format: "es" },
    build: { outDir, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  });
  return outDir;
}
