import type { Service } from "../service.js";
import { type StoredSession, newSession } from "./engineHistory.js";
import { type Json, ok } from "./engineAgentKit.js";

// Material for the home's attention card: seeded sessions whose open todos, failed last turn and
// unread reply name concrete problems, and the auxiliary model's "homeInsights" answer, grounded in
// what it was sent. The control route "/__standin/aux/home-insights" switches the answer to broken
// JSON or to a well-formed answer whose items are of the wrong shape.

const HOUR = 3_600_000;

function conversation(
  id: string,
  title: string,
  workspace: string,
  at: number,
  lines: string[],
  fields: Partial<StoredSession> = {},
): StoredSession {
  const s = newSession(id, workspace, at, {
    title,
    updatedAt: at + lines.length * 1000,
    serial: lines.length,
    ...fields,
  });
  s.messages = lines.map((text, i) => ({
    id: `msg_${id.replace(/^ses_/, "")}_${i + 1}`,
    role: i % 2 === 0 ? "user" : "assistant",
    createdAt: at + i * 1000,
    parts: [{ id: "p_0", kind: "text", text }],
    contentVersion: 1,
    ...(i % 2 === 1 ? { finishReason: "stop" } : {}),
  }));
  s.lastTerminal = { reason: "completed", at: s.updatedAt };
  return s;
}

/** Three sessions a little older than the others: open todos, a failed turn, an unread reply. */
export function homeActivitySeedSessions(workspace: string, now = Date.now()): StoredSession[] {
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
  return [todos, failed, unread];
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
