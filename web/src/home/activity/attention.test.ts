import { describe, expect, it } from "vitest";
import {
  type AttentionItem,
  type SessionEvidence,
  cardPrompt,
  chooseItems,
  contextEvidenceKey,
  fnv1a,
  itemEvidenceKey,
  mergeBySession,
  passesLabelRules,
  sessionItem,
} from "./attention";

const session = (patch: Partial<SessionEvidence>): SessionEvidence => ({
  id: "s1",
  title: "部署脚本失败",
  updatedAt: 1000,
  requests: [],
  openTodos: [],
  lastTurnFailed: false,
  unreadReply: false,
  viewed: false,
  ...patch,
});

const item = (patch: Partial<AttentionItem>): AttentionItem => ({
  id: "session:s1",
  revision: "r",
  kind: "session",
  label: "证书缺失",
  tip: "",
  concrete: true,
  evidence: [],
  updatedAt: 1000,
  priority: 20,
  target: { kind: "session", sessionId: "s1", prompt: "请说明“证书缺失”具体影响什么，目前还缺哪些信息？" },
  opened: false,
  ...patch,
});

describe("revisions", () => {
  it.each([
    ["", "811c9dc5"],
    ["foobar", "bf9cf968"],
    // multi-byte: the UTF-8 bytes are hashed, not the UTF-16 units
    ["问", "4c32c485"],
    ['["session:s1","2 项问题或审批等待你处理"]', "dc2aa733"],
  ])("hashes %j to %s", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });
});

describe("label rules", () => {
  it.each<[string, "zh" | "en", boolean]>([
    ["登录接口返回401", "zh", true],
    ["数据库备份缺失", "zh", true],
    ["发布签名待确认", "zh", true],
    ["缺失", "zh", false], // under 4 characters
    ["生产环境证书自动续期任务失败", "zh", false], // over 10
    ["检查部署失败", "zh", false], // generic opening
    ["请修复构建失败", "zh", false],
    ["整理周报内容", "zh", false], // no concrete problem
    ["构建失败 · 日志", "zh", false],
    ["构建\n失败", "zh", false],
    ["Nightly backup upload failed", "en", true],
    ["Review the failed upload", "en", false],
    ["Look at missing icons", "en", false],
    ["Tidy up the notes", "en", false],
  ])("%j (%s) passes: %s", (label, language, ok) => {
    expect(passesLabelRules(label, language)).toBe(ok);
  });
});

describe("session items", () => {
  it("gives two open questions priority 0 and the first request's title", () => {
    const found = sessionItem(
      session({
        requests: [
          { id: "q1", title: "数据库密码缺失" },
          { id: "q2", title: "端口映射待确认" },
        ],
        openTodos: ["迁移脚本未验证"],
      }),
      "zh",
    )!;
    expect(found).toMatchObject({
      id: "session:s1",
      priority: 0,
      label: "数据库密码缺失",
      concrete: true,
      evidence: ["2 项问题或审批等待你处理", "1 项明确清单尚未完成"],
      target: { sessionId: "s1", prompt: "请说明“数据库密码缺失”具体影响什么，目前还缺哪些信息？" },
    });
    expect(found.tip).toBe("原记录明确提到“数据库密码缺失”，这项待确认或清单事项尚未处理。");
  });

  it.each<[string, Partial<SessionEvidence>, number, boolean, string[]]>([
    ["an error is repaired, never named", { lastTurnFailed: true }, 10, false, ["最近一轮因错误停止"]],
    [
      "open todos name the first, noting a viewed reply",
      { openTodos: ["镜像签名缺失", "文档"], viewed: true },
      20,
      true,
      ["2 项明确清单尚未完成，看过回复后仍待继续"],
    ],
    ["an unread reply is only read", { unreadReply: true }, 30, false, ["有尚未查看的完成回复"]],
  ])("%s", (_name, patch, priority, concrete, evidence) => {
    expect(sessionItem(session(patch), "zh")).toMatchObject({ priority, concrete, evidence });
  });

  it("gives no item for a session without facts, and changes revision with its facts", () => {
    expect(sessionItem(session({}), "zh")).toBeNull();
    const one = sessionItem(session({ openTodos: ["镜像签名缺失"] }), "zh")!;
    const two = sessionItem(session({ openTodos: ["镜像签名缺失", "b"] }), "zh")!;
    expect(one.revision).toMatch(/^[0-9a-f]{8}$/);
    expect(one.revision).not.toBe(two.revision);
  });
});

describe("merging and choosing", () => {
  it("merges a session's items with the suggestion first and the union of evidence", () => {
    const merged = mergeBySession([
      item({ id: "session:s1", evidence: ["a"], updatedAt: 5, priority: 0 }),
      item({ id: "timer:t1", kind: "timer", evidence: ["b"], updatedAt: 9, priority: 10, concrete: false }),
      item({ id: "suggestion:s1", kind: "suggestion", evidence: ["c", "a"], updatedAt: 7, priority: 25 }),
      item({ id: "update:x", kind: "update", target: { kind: "update", appId: "x", prompt: "p" } }),
    ]);
    expect(merged.map((m) => m.id)).toEqual(["suggestion:s1", "update:x"]);
    expect(merged[0]).toMatchObject({ evidence: ["c", "a", "b"], updatedAt: 9 });
  });

  it("drops what was consumed, acknowledged or whose context was consumed, and keeps the shown one first", () => {
    const items = [
      item({ id: "session:a", target: { kind: "session", sessionId: "a", prompt: "p" }, priority: 20, updatedAt: 1 }),
      item({ id: "session:b", target: { kind: "session", sessionId: "b", prompt: "p" }, priority: 0 }),
      item({ id: "session:c", target: { kind: "session", sessionId: "c", prompt: "p" }, priority: 20, updatedAt: 5 }),
      item({ id: "session:d", target: { kind: "session", sessionId: "d", prompt: "p" }, revision: "r2" }),
      item({ id: "session:e", target: { kind: "session", sessionId: "e", prompt: "p" } }),
      item({ id: "update:x", kind: "update", target: { kind: "update", appId: "x", prompt: "p" }, priority: 50 }),
    ];
    const ledger = {
      consumed: { [itemEvidenceKey({ id: "session:e", revision: "r" })]: 1, [contextEvidenceKey("a", "fp")]: 1 },
      acknowledged: { "session:d": "r2", "update:x": "old" },
    };
    const context = (id: string) => (id === "a" ? "fp" : undefined);
    expect(chooseItems(items, ledger, context).map((i) => i.id)).toEqual(["session:b", "session:c", "update:x"]);
    expect(chooseItems(items, ledger, context, "update:x").map((i) => i.id)).toEqual([
      "update:x",
      "session:b",
      "session:c",
    ]);
    // The item on display stays though showing it consumed it.
    expect(chooseItems(items, ledger, context, "session:e").map((i) => i.id)).toEqual([
      "session:e",
      "session:b",
      "session:c",
    ]);
  });
});

describe("card prompt", () => {
  const origins = { engine: "http://127.0.0.1:4200", daemon: "http://127.0.0.1:4100/" };

  it("adds the sources and read instructions for plain origins", () => {
    expect(cardPrompt(item({}), origins, "zh")).toBe(
      [
        "请说明“证书缺失”具体影响什么，目前还缺哪些信息？",
        "来源会话：s1",
        "GET http://127.0.0.1:4200/agent/sessions/s1/messages?limit=20",
        "请读取上述来源的原记录，展开相关问题、当前结果与仍待确认的全部信息。",
      ].join("\n"),
    );
  });

  it.each([
    ["credentials", "http://user:pw@127.0.0.1:4200"],
    ["a path", "http://127.0.0.1:4200/engine"],
    ["a query", "http://127.0.0.1:4200/?x=1"],
    ["another scheme", "file:///tmp/engine"],
  ])("gives no read instruction for an origin with %s", (_name, engine) => {
    const text = cardPrompt(item({}), { ...origins, engine }, "zh")!;
    expect(text).toContain("来源会话：s1");
    expect(text).not.toContain("GET ");
  });

  it("refuses items without a grounded sentence or with unsafe ids", () => {
    expect(cardPrompt(item({ concrete: false }), origins, "zh")).toBeNull();
    expect(
      cardPrompt(item({ target: { kind: "session", sessionId: "s1", prompt: "见 https://x.test" } }), origins, "zh"),
    ).toBeNull();
    expect(
      cardPrompt(item({ target: { kind: "session", sessionId: "a/b", prompt: "问题？" } }), origins, "zh"),
    ).toBeNull();
  });

  it.each<["zh" | "en", number]>([
    ["zh", 400],
    ["en", 640],
  ])("cuts the %s text at %i characters", (language, max) => {
    const long = item({ target: { kind: "session", sessionId: "s".repeat(200), prompt: "字".repeat(300) } });
    const text = cardPrompt(long, origins, language)!;
    expect(Array.from(text)).toHaveLength(max);
  });
});
