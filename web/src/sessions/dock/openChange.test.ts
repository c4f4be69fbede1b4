import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import type { LinkResult } from "../../links";
import { createChangeOpener } from "./openChange";

const zh = TEXT_TABLES.zh;

describe("opening a changed file from the dock", () => {
  it.each([
    ["a change with a diff opens the diff", { diff: "-a\n+b" }, { outcome: "app", fellBack: false }, "fileChanges", []],
    ["a change without one opens the file", {}, { outcome: "app", fellBack: false }, "path", []],
    [
      "a fallback to the desktop's opener warns",
      {},
      { outcome: "system", fellBack: true, reason: "daemon down" },
      "path",
      [zh["session.openSystemFallback"]],
    ],
    [
      "nothing opening warns with the path",
      { diff: "+x" },
      { outcome: "dead", fellBack: true },
      "fileChanges",
      [`${zh["session.openPathFailed"]}：src/x.ts`],
    ],
  ] as const)("%s", async (_, extra, result, route, warnings) => {
    const opened: string[] = [];
    const toasts: string[] = [];
    const answer = async (which: string) => (opened.push(which), result as LinkResult);
    const open = createChangeOpener({
      links: { openPath: () => answer("path"), openFileChanges: () => answer("fileChanges") },
      toast: (text) => void toasts.push(text),
    });
    await open({ path: "src/x.ts", added: 1, removed: 0, ...extra });
    expect(opened).toEqual([route]);
    expect(toasts).toEqual(warnings);
  });
});
