import { describe, expect, it } from "vitest";
import type { StoreMessage, ToolRecord } from "../types";
import { changeTotals, changesByTurn, turnLabel } from "./changes";

const user = (id: string, text: string): StoreMessage => ({
  id,
  role: "user",
  createdAt: 0,
  parts: [{ id: "p_0", kind: "text", text }],
});
const reply = (id: string, ...toolCallIds: string[]): StoreMessage => ({
  id,
  role: "assistant",
  createdAt: 0,
  parts: toolCallIds.map((toolCallId, i) => ({ id: `t${i}`, kind: "tool" as const, toolCallId })),
});

const tools: Record<string, ToolRecord> = {
  a: { toolCallId: "a", status: "success", fileChanges: [{ path: "x.ts", added: 2, removed: 1, diff: "-a\n+b" }] },
  b: { toolCallId: "b", status: "success", result: { fileChanges: [{ path: "y.ts", added: 5 }, { added: 9 }] } },
  c: { toolCallId: "c", status: "success", result: { output: "no changes" } },
};

describe("file changes by turn", () => {
  it("groups each tool's changes under the user message before it, the ones before any under none", () => {
    const groups = changesByTurn(
      [
        reply("m0", "a"),
        user("u1", "fix it\nplease"),
        reply("m1", "b", "c"),
        user("u2", ""),
        reply("m2", "c"),
        user("u3", ""),
      ],
      (id) => tools[id],
    );
    expect(groups).toEqual([
      { messageId: null, label: "", changes: [{ path: "x.ts", added: 2, removed: 1, diff: "-a\n+b" }] },
      { messageId: "u1", label: "fix it", changes: [{ path: "y.ts", added: 5, removed: 0 }] },
    ]);
    expect(changeTotals(groups)).toEqual({ added: 7, removed: 1, files: 2 });
  });

  it.each([
    ["  short  ", "short"],
    ["x".repeat(60), "x".repeat(60)],
    ["x".repeat(61), `${"x".repeat(60)}…`],
    ["界".repeat(70), `${"界".repeat(60)}…`],
    ["", ""],
  ])("labels %j as %j", (text, label) => expect(turnLabel(text)).toBe(label));
});
