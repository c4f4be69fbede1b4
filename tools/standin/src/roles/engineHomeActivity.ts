import type { Service } from "../service.js";
import { type Json, ok } from "./engineAgentKit.js";
import type { OpenRequest, StoredSession } from "./engineHistory.js";
import { shortSession as conversation } from "./engineSeed.js";

// Material for the home's attention card: seeded sessions whose open questions, permission request,
// open todos, failed last turn and unread reply name concrete problems, and the auxiliary model's
// "homeInsights" answer, grounded in what it was sent. The control route "/__standin/aux/home-insights" switches the answer to broken
// JSON or to a well-formed answer whose items are of the wrong shape.

const HOUR = 3_600_000;

/** A request an earlier run left open; `minutes` after the session's last message. */
function openRequest(
  s: StoredSession,
  kind: OpenRequest["kind"],
  n: number,
  title: string,
  fields: Json,
  minutes: number,
): OpenRequest {
  const prefix = kind === "question" ? "ques" : "perm";
  return {
    kind,
    request: {
      requestId: `${prefix}_${s.id.replace(/^ses_/, "")}_${n}`,
      sessionId: s.id,
      workspace: s.workspace,
      title,
      ...fields,
      createdAt: s.updatedAt + minutes * 60_000,
    },
  };
}

/**
 * Sessions a little older than the others: two open questions, a permission request, open todos,
 * a failed turn, an unread reply.
 */
export function homeActivitySeedSessions(workspace: string, now = Date.now()): StoredSession[] {
  const questions = conversation("ses_schema_migrate", "订单表迁移异常", workspace, now - 5 * HOUR, [
    "把订单表迁移到新结构",
    "迁移脚本已写好，但回滚脚本缺失，维护窗口也还没定，先等你答复这两点。",
  ]);
  questions.openRequests = [
    openRequest(
      questions,
      "question",
      1,
      "回滚脚本缺失",
      {
        kind: "select",
        body: "先补回滚脚本，还是直接迁移？",
        options: [{ label: "先补回滚脚本" }, { label: "直接迁移" }],
      },
      1,
    ),
    openRequest(
      questions,
      "question",
      2,
      "维护窗口待确认",
      { kind: "input", body: "迁移安排在哪个时间段？", options: [] },
      2,
    ),
  ];
  const todos = conversation(
    "ses_release_sign",
    "发布签名缺失",
    workspace,
    now - 6 * HOUR,
    ["帮我准备 1.4 版本的发布", "构建已通过，但镜像签名缺失，发布前还要补上签名并验证。"],
    {
      todos: [
        { content: "镜像签名缺失", status: "pending" },
        { content: "发布说明未验证", status: "in_progress" },
        { content: "更新版本号", status: "completed" },
      ],
    },
  );
  const failed = conversation("ses_backup_failed", "夜间备份失败", workspace, now - 7 * HOUR, [
    "看一下昨晚的备份为什么没有完成",
    "备份上传在第 3 个分片时连接被重置，本轮因错误停止。",
  ]);
  failed.messages[1].finishReason = "error";
  failed.lastTerminal = { reason: "error", at: failed.updatedAt };
  const unread = conversation("ses_cert_expiry", "证书续期待确认", workspace, now - 8 * HOUR, [
    "查一下测试环境证书什么时候过期",
    "测试环境证书将在 12 天后过期，自动续期任务尚未配置。",
  ]);
  unread.openRequests = [
    openRequest(
      unread,
      "permission",
      1,
      "续期任务未授权",
      { tool: "bash", args: { command: "crontab -l" }, options: ["allow", "always", "deny"] },
      1,
    ),
  ];
  return [questions, todos, failed, unread];
}

type Mode = "grounded" | "invalid-json" | "invalid-shape";

/** The first sentence of a section's last assistant line, when it is long enough to quote. */
function quotable(section: string): string | null {
  const replies = section.split("\n").filter((line) => line.startsWith("assistant: "));
  const last = replies.at(-1)?.slice("assistant: ".length) ?? "";
  const sentence = last.split(/[，。；]/)[0]?.trim() ?? "";
  return [...sentence].length >= 4 ? sentence : null;
}

export function registerEngineHomeActivity(service: Service) {
  let mode: Mode = "grounded";

  service.controlRoute("POST", "/__standin/aux/home-insights", (body) => {
    const next = (body as { mode?: unknown } | null)?.mode;
    if (next !== "grounded" && next !== "invalid-json" && next !== "invalid-shape")
      return { status: 400, json: { ok: false, error: "mode is grounded, invalid-json or invalid-shape" } };
    mode = next;
    return { status: 200, json: { ok: true } };
  });

  /** A model's answer: a fenced JSON block with one suggestion quoting the first session sent. */
  function answer(body: Json) {
    if (mode === "invalid-json") return ok({ text: "建议如下：先补签名，再发布。" });
    if (mode === "invalid-shape") return ok({ text: JSON.stringify({ suggestions: ["补签名"] }) });
    const user = typeof body.user === "string" ? body.user : "";
    const sections = user.split(/^## /m).filter(Boolean);
    const items = sections.flatMap((section) => {
      const [sessionId] = section.split("\n", 1);
      const evidence = quotable(section);
      return evidence
        ? [
            {
              sessionId: sessionId.trim(),
              label: "后续事项待确认",
              tip: "原记录里有一项结论还没有落实。",
              prompt: "请说明原记录里这项结论还需要哪些信息才能落实？",
              evidence,
            },
          ]
        : [];
    });
    return ok({ text: "```json\n" + JSON.stringify({ items: items.slice(0, 1) }) + "\n```" });
  }

  return { answer, reset: () => void (mode = "grounded") };
}
