// Builds the mini-app harness page with the interface's own Vite into a folder of the caller's
// choosing (never web/dist), so the browser tests run the real frame modules without a product page.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../../..");

export async function buildMiniappsHarness(outDir) {
  const vite = await import(pathToFileURL(path.join(repo, "web/node_modules/vite/dist/node/index.js")).href);
  await vite.build({
    root: here,
    base: "/",
    configFile: false,
    logLevel: "error",
    resolve: { conditions: ["browser"] },
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      modulePreload: { polyfill: false },
      rolldownOptions: { input: { index: path.join(here, "index.html"), stranger: path.join(here, "stranger.html") } },
    },
  });
  return outDir;
}
