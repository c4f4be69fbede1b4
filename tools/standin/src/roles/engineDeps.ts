import { HttpError, type Service } from "../service.js";
import { type AgentRoute, type Json, hex, isObject, notFound, ok } from "./engineAgentKit.js";

// The engine's downloadable dependencies. The memory runtime starts out failed (with a repair
// prompt and a security-software exclusion offer) and the embedding model downloading, so the
// home's memory banner has something to show; a retry makes an item ready. An exclusion added
// leaves a receipt in the list, which a revoke naming it removes.

const initialItems = (): Json[] => [
  { id: "ripgrep", label: "ripgrep", state: "ready", percent: 100, message: "代码搜索", attempts: 0, sources: [] },
  {
    id: "memory-embedding",
    label: "记忆向量模型",
    state: "downloading",
    percent: 42,
    message: "正在下载 bge-small（42%）",
    attempts: 1,
    disk: { path: "/home/user/.vask/models", freeBytes: 12_884_901_888 },
    sources: [{ label: "mirror.example", url: "https://mirror.example.invalid/embedding" }],
  },
  {
    id: "memory-runtime",
    label: "记忆运行时",
    state: "failed",
    percent: 0,
    message: "下载中断",
    error: "connection reset while downloading the runtime",
    attempts: 2,
    failure: { id: "fail_runtime_1" },
    disk: { path: "/home/user/.vask/runtime", freeBytes: 524_288_000 },
    sources: [{ label: "downloads.example", url: "https://downloads.example.invalid/runtime" }],
  },
];

export function registerEngineDeps(route: AgentRoute, service: Service) {
  const state = {
    items: initialItems(),
    coreDiagnostic: null as Json | null,
    receipts: [] as Json[],
    /** Called on every read of the list (a download that starts once someone looks, say). */
    onRead: [] as Array<() => void>,
  };
  const dep = (id: string) => state.items.find((d) => d.id === id) ?? notFound("dependency");

  route("GET", "/agent/deps", () => {
    for (const read of state.onRead) read();
    return ok({ items: state.items, coreDiagnostic: state.coreDiagnostic, defenderReceipts: state.receipts });
  });
  route("POST", "/agent/deps/:id/retry", (_req, { id }) => {
    const item = dep(id);
    Object.assign(item, { state: "ready", percent: 100 });
    delete item.failure;
    return ok(item);
  });
  route("GET", "/agent/deps/:id/repair-prompt", (_req, { id }) =>
    ok({
      text: `请帮我修复依赖 ${id} 的安装（失败编号 ${String((dep(id).failure as Json | undefined)?.id ?? "无")}）。`,
    }),
  );
  route("GET", "/agent/deps/:id/defender/offer", (_req, { id }) => {
    const item = dep(id);
    const failed = item.state === "failed";
    return ok({
      eligible: failed,
      alreadyPresent: state.receipts.some((r) => r.itemId === id),
      scope: failed ? String((item.disk as Json | undefined)?.path ?? "") : "",
      nonce: hex(8),
      failureId: (item.failure as Json | undefined)?.id ?? null,
    });
  });
  // An exclusion needs the consent flag and the offer's nonce; only a failed item's offer holds.
  for (const [action, status] of [
    ["add", "added"],
    ["revoke", "revoked"],
  ])
    route("POST", `/agent/deps/:id/defender/${action}`, (req, { id }) => {
      const item = dep(id);
      const body = isObject(req.body) ? req.body : {};
      if (body.consent !== true) throw new HttpError(400, "consent required", "defender.explicit_consent_required");
      if (typeof body.nonce !== "string" || !body.nonce)
        throw new HttpError(400, "nonce required", "defender.consent_expired");
      if (action === "add") {
        if (item.state !== "failed") throw new HttpError(409, "nothing failed", "defender.state_changed");
        const scope = String((item.disk as Json | undefined)?.path ?? "");
        state.receipts.push({ id: `rcpt_${hex(6)}`, itemId: id, scope, owned: true });
      } else {
        const at = state.receipts.findIndex((r) => r.id === body.receiptId && r.itemId === id);
        if (at < 0) throw new HttpError(409, "no such exclusion of ours", "defender.not_owned");
        state.receipts.splice(at, 1);
      }
      return ok({ status, trustedAfter: true });
    });

  // Tests set the list outright: {reset: true}, {items: [...]}, {coreDiagnostic: {message, copyText} | null}.
  service.controlRoute("POST", "/__standin/engine-deps", (body) => {
    const patch = isObject(body) ? body : {};
    if (patch.reset === true) Object.assign(state, { items: initialItems(), coreDiagnostic: null, receipts: [] });
    if (patch.coreDiagnostic !== undefined)
      state.coreDiagnostic = isObject(patch.coreDiagnostic) ? patch.coreDiagnostic : null;
    if (Array.isArray(patch.items)) state.items = patch.items.filter(isObject);
    return { status: 200, json: { ok: true, items: state.items } };
  });
  return state;
}
