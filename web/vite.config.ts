import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

// The shell serves every built file from its embedded set at "/assets/<base name>-<8 char hash>.<ext>",
// so file names must keep that shape; WebKitGTK 2.50 runs ES2022 natively.
const assetNames = "assets/[name]-[hash:8]";

export default defineConfig({
  base: "/",
  plugins: [solid()],
  server: { port: 7157, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    assetsDir: "assets",
    // WebKitGTK preloads module scripts itself.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: `${assetNames}.js`,
        chunkFileNames: `${assetNames}.js`,
        assetFileNames: `${assetNames}[extname]`,
      },
    },
  },
  worker: {
    format: "es",
    // Workers are bundled separately; they share modules with the page, JSX included.
    plugins: () => [solid()],
    rolldownOptions: {
      output: {
        entryFileNames: `${assetNames}.js`,
        chunkFileNames: `${assetNames}.js`,
        assetFileNames: `${assetNames}[extname]`,
      },
    },
  },
});
