import { createRoot } from "solid-js";
import { beforeAll, describe, expect, it } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import { createTestHomeStore } from "./homeTestKit";

describe("copying a dependency's repair instructions", () => {
  const engine = useStandin("engine");
  beforeAll(() => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });
  const control = (body: unknown) =>
    fetch(`${engine.url}/__standin/engine-deps`, { method: "POST", body: JSON.stringify(body) });

  it("copies the engine's repair prompt, or the core diagnostic's text while that blocks repairs", async () => {
    await control({ reset: true });
    const copied: string[] = [];
    const home = createRoot(() =>
      createTestHomeStore(createFakeClock(), { copy: async (text) => (copied.push(text), true) }),
    );
    await home.dependencies.refresh();
    expect(await home.copyRepairPrompt("memory-runtime")).toBe(true);
    expect(copied[0]).toContain("memory-runtime");

    await control({ coreDiagnostic: { message: "engine core failed to load", copyText: "core: libfoo missing" } });
    await home.dependencies.refresh();
    expect(home.dependencies.coreDiagnostic()?.message).toBe("engine core failed to load");
    await home.copyRepairPrompt("memory-runtime");
    expect(copied[1]).toBe("core: libfoo missing");
    await control({ reset: true });
  });
});
