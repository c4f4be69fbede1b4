import { t, textOf } from "../i18n";
import { isRecord } from "../shared/json";

// The hub tool's one line per call: what was asked ("session.tool.hubV.*") and how it ended
// ("session.tool.hubR.*"). Waits that received nothing are noise and are drawn dimmed.

export interface HubLine {
  verb: string;
  outcome?: string;
  noise: boolean;
}

const JOB_MARK: Record<string, string> = { completed: "✓", failed: "✗", cancelled: "⊘", running: "…" };
const RECEIPT_OUTCOMES = new Set(["delivered", "woken", "injected", "revived", "failed"]);

export function cut(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? `${chars.slice(0, max - 1).join("")}…` : text;
}

const str = (value: unknown) => (typeof value === "string" ? value : "");
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const verb = (name: string, target: string) => textOf(`session.tool.hubV.${name}`, { target });
const result = (name: string, params?: Record<string, string | number>) => textOf(`session.tool.hubR.${name}`, params);

function receivedText(res: Record<string, unknown>): string | null {
  const messages = list(res.messages).filter(isRecord);
  const reply = isRecord(res.reply) ? res.reply : isRecord(res.received) ? res.received : messages[0];
  if (!reply) return null;
  const from = str(reply.from);
  const text = str(reply.text) || str(reply.message) || str(reply.content);
  return cut(from ? `${from}: ${text}` : text, 90);
}

function jobList(jobs: unknown[]): string {
  const text = jobs
    .filter(isRecord)
    .map((job) => `${JOB_MARK[str(job.state) || str(job.status)] ?? "…"} ${str(job.id) || str(job.name)}`)
    .join(" ");
  return cut(text, 100);
}

export function hubLine(args: unknown, res: unknown): HubLine {
  const a = isRecord(args) ? args : {};
  const r = isRecord(res) ? res : {};
  const op = str(a.op) || "list";
  switch (op) {
    case "send": {
      if (a.name && !a.to && !a.from) return { verb: verb("stdin", str(a.keys) || str(a.text)), noise: false };
      const target = `${str(a.to)} ${cut(str(a.message) || str(a.text), 60)}`.trim();
      const received = receivedText(r);
      if (received)
        return { verb: verb("sendTo", target), outcome: result("received", { text: received }), noise: false };
      const receipts = list(r.receipts).filter(isRecord);
      const outcome = receipts.map((x) => str(x.outcome)).find((o) => RECEIPT_OUTCOMES.has(o)) ?? "delivered";
      return { verb: verb("sendTo", target), outcome: result(outcome), noise: false };
    }
    case "wait": {
      if (a.name) return { verb: verb("waitProc", `${str(a.name)} ${str(a.pattern)}`.trim()), noise: !r.matched };
      if (a.jobs !== undefined || list(r.jobs).length) {
        const jobs = list(r.jobs);
        return { verb: verb("waitJobs", ""), outcome: jobList(jobs), noise: jobs.length === 0 };
      }
      const received = receivedText(r);
      const name = a.from ? "waitFrom" : "waitAny";
      return received
        ? { verb: verb(name, str(a.from)), outcome: result("received", { text: received }), noise: false }
        : { verb: verb(name, str(a.from)), outcome: t("session.tool.hubWaiting"), noise: true };
    }
    case "inbox": {
      const count = typeof r.count === "number" ? r.count : list(r.messages).length;
      return { verb: verb("inbox", ""), outcome: result("count", { count }), noise: count === 0 };
    }
    case "list": {
      const count = typeof r.online === "number" ? r.online : list(r.peers).length;
      return { verb: verb("listPeers", ""), outcome: result("online", { count }), noise: false };
    }
    case "jobs":
      return { verb: verb("jobs", ""), outcome: jobList(list(r.jobs)), noise: false };
    case "cancel": {
      const status = str(r.status) || str(r.outcome);
      const outcome = status === "not_found" ? "notFound" : status === "already_completed" ? "already" : "cancelled";
      return { verb: verb("cancel", str(a.id) || str(a.job)), outcome: result(outcome), noise: false };
    }
    case "start": {
      const argv = list(a.args).map(String).join(" ");
      return { verb: verb("start", cut(`${str(a.app) || str(a.name)} ${argv}`.trim(), 80)), noise: false };
    }
    case "logs":
      return { verb: verb("logs", `${str(a.name)} ${cut(str(a.grep), 40)}`.trim()), noise: false };
    case "ps":
    case "stop":
    case "restart":
    case "describe":
      return { verb: verb(op, str(a.name)), noise: false };
    default:
      return { verb: op, noise: false };
  }
}
