// Builds a test or bench page from web/src's modules with the interface's own Vite and Solid
// plugin into a folder of the caller's choosing (never web/dist), so browser tests and benches run
// the real modules without a page in the product. The page's bare imports resolve as the
// interface's do, so page and interface share one Solid, in its browser build.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const fromWeb = (file) => import(pathToFileURL(path.join(repo, "web/node_modules", file)).href);

function resolveAsTheInterface(root) {
  return {
    name: "resolve-as-the-interface",
    enforce: "pre",
    resolveId(source, importer, options) {
      if (!importer?.startsWith(root) || source.startsWith(".") || path.isAbsolute(source) || source.startsWith("\0"))
        return null;
      return this.resolve(source, path.join(repo, "web/src/main.tsx"), { ...options, skipSelf: true });
    },
  };
}

/**
 * Builds the page whose index.html is in `root` (more HTML entries by name in `pages`) into
 * `outDir`. Resolves with the folder and the build's chunks, so a test can see what an entry
 * loads statically.
 */
export async function buildPage(root, outDir, { pages = [] } = {}) {
  const vite = await fromWeb("vite/dist/node/index.js");
  const { default: solid } = await fromWeb("vite-plugin-solid/dist/esm/index.mjs");
  const input = Object.fromEntries(["index", ...pages].map((name) => [name, path.join(root, `${name}.html`)]));
  const result = await vite.build({
    root,
    base: "/",
    configFile: false,
    logLevel: "error",
    plugins: [resolveAsTheInterface(root), solid()],
    resolve: { conditions: ["browser"] },
    // Workers as ES modules, as the interface ships them.
    worker: { format: "es" },
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 1e9,
      rolldownOptions: { input },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  return { dir: outDir, chunks: outputs.filter((o) => o.type === "chunk") };
}
