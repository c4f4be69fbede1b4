import type { Reply, Service } from "../service.js";
import { type Json, ok } from "./engineAgentKit.js";

// The auxiliary model's answers for the composer's assists: "autocomplete" continues what the user
// is typing (echoing its last characters, as models do), "polish" rewrites the passage it is given.
// A delay per task (control route "aux/delay") lets tests and developers see the waiting states.

const TYPED = "我正在输入：";
const POLISH = "请美化这段文字：\n";
const HAN = /\p{Script=Han}/u;

function continuation(typed: string): string {
  const echo = [...typed].slice(-2).join("");
  return HAN.test(typed) ? `${echo}，我们明天再一起看看结果。然后再说` : `${echo} and then we check the results. Later`;
}

function polished(user: string): string {
  const passage = user.slice(POLISH.length).split("\n\n最近对话上下文")[0];
  return `${passage.trim().replace(/\s+/g, " ")}（已润色）`;
}

export function registerEngineAux(service: Service) {
  const delays = new Map<string, number>();
  const asked: Json[] = [];

  service.controlRoute("POST", "/__standin/aux/delay", (body) => {
    const { task, delayMs } = (body ?? {}) as { task?: unknown; delayMs?: unknown };
    if (typeof task !== "string" || typeof delayMs !== "number" || delayMs < 0)
      return { status: 400, json: { ok: false, error: "task and delayMs (>= 0) required" } };
    delays.set(task, delayMs);
    return { status: 200, json: { ok: true } };
  });

  /** The answer to an auxiliary task other than the voice's digest. */
  async function answer(body: Json): Promise<Reply> {
    asked.push(body);
    const task = typeof body.task === "string" ? body.task : "";
    const user = typeof body.user === "string" ? body.user : "";
    const delay = delays.get(task) ?? 0;
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
    if (task === "autocomplete") {
      const at = user.lastIndexOf(TYPED);
      return ok({ text: at >= 0 ? continuation(user.slice(at + TYPED.length)) : "" });
    }
    if (task === "polish" && user.startsWith(POLISH)) return ok({ text: polished(user) });
    // The next-action task answers as models tend to: a fenced JSON list amid prose.
    if (task === "nextActions") return ok({ text: '好的，建议：\n```json\n["运行测试确认修复", "提交改动"]\n```' });
    return ok({ text: "。" });
  }

  return {
    answer,
    asked,
    setDelay: (task: string, ms: number) => void delays.set(task, ms),
    reset() {
      delays.clear();
      asked.length = 0;
    },
  };
}
