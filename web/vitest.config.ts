import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

export default mergeConfig(
  viteConfig,
  defineConfig({
    resolve: { conditions: ["development", "browser"] },
    test: {
      environment: "happy-dom",
      include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
      // The limits only stop a test that hangs: loading modules or compressing the assets on a
      // loaded machine takes far longer than the 5 s default.
      testTimeout: 60_000,
      hookTimeout: 60_000,
      // Likewise for waits on a condition (expect.poll): the condition ends them, not the limit.
      expect: { poll: { timeout: 30_000 } },
      setupFiles: ["src/test-support/conditionWaits.ts"],
    },
  }),
);
