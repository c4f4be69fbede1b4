import { describe, expect, it } from "vitest";
import { sameWorkspace, workspaceName, workspacePathKey } from "./pathKey";

describe("workspace path keys", () => {
  it.each([
    ["C:\\Work\\Proj\\", "c:/work/proj", true],
    ["/home/a/Proj", "/home/a/proj", false],
    ["/home/a/proj///", "/home/a/proj", true],
    ["C:\\", "c:", true],
    ["D:/x", "C:/x", false],
    ["/", "/", true],
  ])("%s and %s are one workspace: %s", (a, b, same) => {
    expect(sameWorkspace(a, b)).toBe(same);
  });

  it("keeps the case of paths without a drive letter", () => {
    expect(workspacePathKey("\\\\Server\\Share\\")).toBe("//Server/Share");
  });

  it.each([
    ["/home/a/proj", "proj"],
    ["C:\\Work\\Proj\\", "Proj"],
    ["/", "/"],
  ])("names %s %s", (path, name) => {
    expect(workspaceName(path)).toBe(name);
  });
});
