import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { type SessionSourcesClient, SOURCE_TIMEOUT_MS, readSessions } from "./sessionSources";

const sessions = [
  { id: "s1", title: "部署", workspace: "/w/a", updatedAt: 300, messageCount: 4, lastTerminal: { reason: "error" } },
  { id: "s2", title: "文档", workspace: "/w/b", updatedAt: 200, messageCount: 2 },
  { id: "s3", title: "无工作区", updatedAt: 100, messageCount: 2 },
  { id: "sub", title: "子任务", workspace: "/w/a", updatedAt: 400, messageCount: 1, parentId: "s1" },
  { id: "fix", title: "修复", workspace: "/w/a", updatedAt: 400, messageCount: 1, purpose: "memory-repair" },
  { id: "empty", title: "空", workspace: "/w/a", updatedAt: 500, messageCount: 0 },
];
const question = (requestId: string, sessionId: string, title: string, createdAt: number) => ({
  requestId,
  sessionId,
  title,
  createdAt,
});

/** Answers from fixtures, counting how many reads run at once. */
function fixtureClient(hold?: Promise<void>) {
  const asked: string[] = [];
  let running = 0;
  let peak = 0;
  const answer = async <T>(label: string, value: T): Promise<T> => {
    asked.push(label);
    running += 1;
    peak = Math.max(peak, running);
    await hold;
    await Promise.resolve();
    running -= 1;
    return value;
  };
  const client: SessionSourcesClient = {
    listSessions: () => answer("list", { sessions }),
    questions: (w) =>
      answer(`questions ${w ?? "-"}`, {
        requests:
          w === "/w/a"
            ? [question("q2", "s1", "端口映射待确认", 20), question("q1", "s1", "数据库密码缺失", 10)]
            : w === "/w/b"
              ? [question("q1", "s1", "数据库密码缺失", 10)]
              : [],
      }),
    permissions: (w) => answer(`permissions ${w ?? "-"}`, { requests: [] }),
    todos: (id) =>
      answer(`todos ${id}`, {
        todos:
          id === "s2"
            ? [
                { content: "镜像签名缺失", status: "pending" },
                { content: "完成", status: "completed" },
              ]
            : [],
      }),
    messages: (id) =>
      answer(`messages ${id}`, {
        messages: [
          { role: "user", parts: [{ kind: "text", text: "问" }], createdAt: 1 },
          {
            role: "assistant",
            parts: [{ kind: "text", text: "答" }],
            createdAt: id === "s3" ? 90 : 2,
            finishReason: "stop",
          },
        ],
      }),
  };
  return { client, asked, peak: () => peak };
}

describe("reading sessions", () => {
  it("reads the user's own sessions with their requests, todos and unread replies, three at a time", async () => {
    const clock = createFakeClock();
    const { client, asked, peak } = fixtureClient();
    const reading = await readSessions(client, clock, new AbortController().signal, (id) =>
      id === "s2" ? 250 : undefined,
    );
    expect(reading.sourceErrors).toEqual([]);
    expect(reading.sessions.map((s) => s.evidence.id)).toEqual(["s1", "s2", "s3"]);
    const [s1, s2, s3] = reading.sessions.map((s) => s.evidence);
    // The same request from two workspaces counts once; requests come oldest first.
    expect(s1.requests.map((r) => r.title)).toEqual(["数据库密码缺失", "端口映射待确认"]);
    expect(s1.lastTurnFailed).toBe(true);
    expect(s2).toMatchObject({ openTodos: ["镜像签名缺失"], viewed: true, unreadReply: false });
    expect(s3).toMatchObject({ unreadReply: true, viewed: false });
    expect(asked).toContain("questions -");
    expect(asked).not.toContain("todos sub");
    expect(peak()).toBeLessThanOrEqual(3);
    expect(peak()).toBeGreaterThan(1);
  });

  it("names a source that timed out and keeps what the others read", async () => {
    const clock = createFakeClock();
    const { client } = fixtureClient();
    const stuck: SessionSourcesClient = {
      ...client,
      todos: (_id, signal) => new Promise((_, reject) => signal.addEventListener("abort", () => reject(signal.reason))),
    };
    const reading = readSessions(stuck, clock, new AbortController().signal, () => undefined);
    await clock.advance(SOURCE_TIMEOUT_MS);
    const done = await reading;
    expect(done.sourceErrors).toEqual(["todos"]);
    expect(done.sessions[0].evidence.requests).toHaveLength(2);
  });

  it("gives nothing but the error when the session list fails", async () => {
    const { client } = fixtureClient();
    const failing = { ...client, listSessions: () => Promise.reject(new Error("503")) };
    expect(await readSessions(failing, createFakeClock(), new AbortController().signal, () => undefined)).toEqual({
      sessions: [],
      sourceErrors: ["sessions"],
    });
  });
});
