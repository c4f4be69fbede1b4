import { describe, expect, it } from "vitest";
import { type SlashEntry, parseSlashAction, slashEntries, slashQuery, slashRows } from "./slash";

const names = (rows: SlashEntry[]) => rows.map((r) => (r.kind === "more" ? `more:${r.count}` : `${r.kind}:${r.name}`));

const commands = [
  { name: "debug", description: "My own debug", managed: false },
  { name: "review", description: "Review the staged changes", managed: false },
  { name: "compact", description: "engine's compact", managed: true },
  { name: "model", description: "", managed: true },
  { name: "skill:pdf", description: "", managed: true },
  ...["init", "status", "cost", "doctor", "memory"].map((name) => ({ name, description: name, managed: true })),
];

describe("slash menu", () => {
  it("orders templates (own commands replacing built-ins), the place's actions, then the engine's other commands", () => {
    const entries = slashEntries("session", commands);
    expect(names(entries)).toEqual([
      ...["create", "modify", "debug", "publish", "brainstorming", "install", "review"].map((n) => `template:${n}`),
      ...["compact", "loop", "branch", "handoff", "agents", "plan", "extensions"].map((n) => `action:${n}`),
      ...["init", "status", "cost", "doctor", "memory"].map((n) => `command:${n}`),
    ]);
    expect(entries.find((e) => e.kind === "template" && e.name === "debug")).toMatchObject({ title: "My own debug" });
    expect(names(slashEntries("home", [])).filter((n) => n.startsWith("action:"))).toEqual(["action:extensions"]);
  });

  it("shows every template and action with a 'more' row for hidden commands, ten search results at most", () => {
    const entries = slashEntries("home", commands);
    const rows = slashRows(entries, "");
    expect(names(rows).slice(-2)).toEqual(["command:init", "more:4"]);
    expect(rows).toHaveLength(10);
    expect(slashRows(entries, "", true)).toHaveLength(entries.length);
    expect(names(slashRows(slashEntries("session", commands), "comp"))[0]).toBe("action:compact");
    // a template's title matches too, after the names that start with the query
    expect(names(slashRows(entries, "STAGED"))).toEqual(["template:review"]);
  });

  it.each<[string, string | null]>([
    ["/", ""],
    ["/comp", "comp"],
    ["/compact now", null],
    ["say /comp", null],
    ["", null],
  ])("the text before the caret %j opens the menu with %j", (before, query) => {
    expect(slashQuery(before)).toBe(query);
  });

  it.each<[string, unknown]>([
    ["/compact x", { action: "compact", argument: "x" }],
    ["  /loop 3 keep going\n", { action: "loop", argument: "3 keep going" }],
    ["/extensions", { action: "extensions", argument: "" }],
    ["/review this", null],
    ["/Compact x", null],
    ["please /compact", null],
  ])("sending %j runs %j", (text, expected) => {
    expect(parseSlashAction(text)).toEqual(expected);
  });
});
