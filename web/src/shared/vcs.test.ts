import { describe, expect, it } from "vitest";
import { decodeVcs, vcsChipText } from "./vcs";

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
