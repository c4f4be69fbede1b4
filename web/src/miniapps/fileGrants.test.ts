import { describe, expect, it } from "vitest";
import { createAppFileGrants } from "./fileGrants";

describe("per-app file grants", () => {
  const grants = createAppFileGrants();
  grants.record("a", "/home/u/notes.txt", "pick-file");
  grants.record("a", "/a/b", "pick-folder");
  grants.record("b", "/home/u/secret.txt", "pick-file");

  it.each([
    ["a", "/home/u/notes.txt", true],
    ["a", "/a/b/c.txt", true],
    ["a", "/a/b/sub/c.txt", true],
    ["a", "/a/bc", false],
    ["a", "/a/b", true],
    ["a", "/a/b/../c", false],
    ["a", "/a/b/x/../../c", false],
    ["a", "/home/u/secret.txt", false],
    ["b", "/home/u/notes.txt", false],
    ["a", "/home/u/notes.txt\0", false],
    ["a", "/home/u/notes.txt/x", false],
  ])("app %s reaching %s: %s", (app, path, allowed) => {
    expect(grants.refusal(app, path)).toBe(allowed ? undefined : `路径未经文件对话框授权: ${path}`);
  });
});
