// Builds the marketplace images' harness page with the interface's own Vite and Solid plugin into a
// folder of the caller's choosing (never web/dist).
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../../..");
const fromWeb = (module) => import(pathToFileURL(path.join(repo, "web/node_modules", module)).href);

// The page's own bare imports (Solid, and what its compiled JSX asks for) resolve as the
// interface's do, so the page and the interface's modules share one Solid.
const asTheInterface = {
  name: "resolve-as-the-interface",
  enforce: "pre",
  resolveId(source, importer, options) {
    if (!importer?.startsWith(here) || source.startsWith(".") || path.isAbsolute(source)) return null;
    return this.resolve(source, path.join(repo, "web/src/main.tsx"), { ...options, skipSelf: true });
  },
};

export async function buildMarketHarness(outDir) {
  const vite = await fromWeb("vite/dist/node/index.js");
  const solid = (await fromWeb("vite-plugin-solid/dist/esm/index.mjs")).default;
  await vite.build({
    root: here,
    base: "/",
    configFile: false,
    logLevel: "error",
    plugins: [asTheInterface, solid()],
    resolve: { conditions: ["browser"] },
    build: { outDir, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  });
  return outDir;
}
