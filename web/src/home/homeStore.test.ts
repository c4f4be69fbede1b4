import { createRoot } from "solid-js";
import { beforeAll, describe, expect, it } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import { decodeVcs, vcsChipText } from "./homeStore";
import { createTestHomeStore } from "./homeTestKit";

describe("the workspace's version-control chips", () => {
  it.each([
    [{ type: "git", repoName: "demo", repoRoot: "/w/demo", branch: "main" }, "demo main"],
    [{ type: "git", repoName: "demo", repoRoot: "/w/demo", branch: "" }, "demo"],
    [{ type: "p4", repoName: "depot", repoRoot: "//depot", branch: "rel-2" }, "p4:rel-2"],
    [{ type: "svn", repoName: "", repoRoot: "/w/svn", branch: "trunk" }, "svn"],
  ])("%o reads %s", (vcs, text) => {
    expect(vcsChipText(vcs)).toBe(text);
  });

  it("keeps the entries that name a type and nothing else", () => {
    expect(decodeVcs({ vcs: [{ type: "git", repoName: "a" }, { repoName: "b" }, "c"] })).toEqual([
      { type: "git", repoName: "a", repoRoot: "", branch: "" },
    ]);
    expect(decodeVcs({ current: "/w" })).toEqual([]);
  });
});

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
