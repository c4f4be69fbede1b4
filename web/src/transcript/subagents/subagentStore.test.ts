import { describe, expect, it } from "vitest";
import { READ_ONLY, mapSubagentEvent, readOnlyClient } from "./subagentStore";

describe("read-only subagent store", () => {
  it("maps the parent's events for this subagent and ignores the rest", () => {
    const event = (type: string, data: Record<string, unknown>) => ({
      type,
      ts: 5,
      data: { subagentId: "sa_1", ...data },
    });
    const message = { id: "m1", role: "assistant", parts: [] };
    expect(mapSubagentEvent(event("subagent.message", { phase: "start", message }), "sa_1")).toMatchObject({
      type: "message.start",
    });
    expect(
      mapSubagentEvent(
        event("subagent.message", { phase: "delta", messageId: "m1", partId: "p_0", delta: "x" }),
        "sa_1",
      ),
    ).toMatchObject({ type: "message.delta", data: { delta: "x" } });
    expect(mapSubagentEvent(event("subagent.message", { phase: "end", message }), "sa_1")).toMatchObject({
      type: "message.end",
    });
    expect(mapSubagentEvent(event("subagent.activity", { intent: "读代码" }), "sa_1")).toEqual({
      type: "session.activity",
      ts: 5,
      data: { intent: "读代码" },
    });
    expect(mapSubagentEvent(event("subagent.end", {}), "sa_1")).toBe("reload");
    expect(mapSubagentEvent(event("subagent.message", { phase: "end", message }), "sa_2")).toBeNull();
    expect(mapSubagentEvent(event("message.end", { message }), "sa_1")).toBeNull();
  });

  it("pages the subagent's messages and refuses everything else, saying what was asked", async () => {
    const asked: unknown[] = [];
    const client = readOnlyClient(
      {
        getSubagentMessages: async (...args) => (asked.push(args.slice(0, 3)), { messages: [] }),
        getSubagentInit: async () => ({}),
      },
      "ses_1",
      "sa_1",
    );
    await client.getMessages("sa_1", { limit: 30 });
    expect(asked).toEqual([["ses_1", "sa_1", { limit: 30 }]]);
    await expect(client.getSession("sa_1")).rejects.toThrow(`${READ_ONLY}：getSession`);
    await expect(client.loadQueueSnapshot("sa_1")).rejects.toThrow(`${READ_ONLY}：loadQueueSnapshot`);
  });
});
