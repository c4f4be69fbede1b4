// Builds the harness page with the interface's own Vite and Solid plugin into a folder of the
// caller's choosing (never web/dist), so the browser tests run the real modules, the lazily loaded
// dialog included, without a page in the product.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../../..");
const fromWeb = (file) => import(pathToFileURL(path.join(repo, "web/node_modules", file)).href);

export async function buildFriendsHarness(outDir) {
  const vite = await fromWeb("vite/dist/node/index.js");
  const { default: solid } = await fromWeb("vite-plugin-solid/dist/esm/index.mjs");
  await vite.build({
    root: here,
    base: "/",
    configFile: false,
    logLevel: "error",
    plugins: [solid()],
    resolve: { conditions: ["browser"] },
    build: { outDir, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  });
  return outDir;
}
