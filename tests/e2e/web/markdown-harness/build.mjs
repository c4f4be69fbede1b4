// Builds the harness page (or another page built from web/src, such as a bench's) with the
// interface's own Vite and Solid plugin into a folder of the caller's choosing (never web/dist).
// Resolves with the folder and the build's chunks, so a test can see what the entry loads statically.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../../..");
const fromWeb = (file) => import(pathToFileURL(path.join(repo, "web/node_modules", file)).href);

export async function buildMarkdownHarness(outDir, root = here) {
  const vite = await fromWeb("vite/dist/node/index.js");
  const { default: solid } = await fromWeb("vite-plugin-solid/dist/esm/index.mjs");
  const result = await vite.build({
    root,
    base: "/",
    configFile: false,
    logLevel: "error",
    plugins: [solid()],
    resolve: {
      conditions: ["browser"],
      // The page lives outside web/, whose node_modules hold Solid: the same copy the interface uses.
      alias: [
        { find: /^solid-js\/web$/, replacement: path.join(repo, "web/node_modules/solid-js/web/dist/web.js") },
        { find: /^solid-js$/, replacement: path.join(repo, "web/node_modules/solid-js/dist/solid.js") },
      ],
    },
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 1e9,
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  return { dir: outDir, chunks: outputs.filter((o) => o.type === "chunk") };
}
