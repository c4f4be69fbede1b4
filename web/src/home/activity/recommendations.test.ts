import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { contextEvidenceKey, fnv1a } from "./attention";
import {
  type RecommendationsClient,
  contextFingerprint,
  createRecommendations,
  insightsConfig,
  sessionSummary,
} from "./recommendations";
import type { SessionRead } from "./sessionSources";

const read: SessionRead = {
  evidence: {
    id: "s1",
    title: "部署",
    updatedAt: 1,
    requests: [],
    openTodos: ["镜像签名缺失"],
    lastTurnFailed: false,
    unreadReply: false,
    viewed: false,
  },
  messages: [
    { role: "user", text: "数据库 password=hunter2 连不上", createdAt: 1 },
    { role: "assistant", text: "镜像签名缺失，发布前待确认", createdAt: 2, finishReason: "stop" },
  ],
};
const GOOD = JSON.stringify({
  items: [
    {
      sessionId: "s1",
      label: "镜像签名缺失",
      tip: "发布前需要签名，目前仍待确认。",
      prompt: "请说明镜像签名缺失会阻塞哪一步发布？",
      evidence: "镜像签名缺失，发布前待确认",
    },
  ],
});

function auxModel(config: unknown, answer: () => Promise<unknown> = async () => ({ text: GOOD })) {
  const asked: Parameters<RecommendationsClient["auxComplete"]>[0][] = [];
  const client: RecommendationsClient = {
    auxConfig: async () => config,
    auxComplete: (request) => (asked.push(request), answer()),
  };
  return { client, asked };
}
const signal = () => new AbortController().signal;
const reads = [{ read, facts: ["1 项明确清单尚未完成"] }];

describe("recommendations", () => {
  it.each([
    ["the older boolean", { homeInsights: true }, { enabled: true, throttleMs: 300_000, timeoutMs: 15_000 }],
    ["switched off", { homeInsights: { enabled: false } }, { enabled: false }],
    [
      "clamped limits",
      { homeInsights: { throttleMs: 9e9, timeoutMs: 10 } },
      { throttleMs: 3_600_000, timeoutMs: 1_000 },
    ],
    [
      "a prompt of its own",
      { homeInsights: { enabled: true, systemPrompt: " 只看部署 " } },
      { systemPrompt: "只看部署" },
    ],
  ])("reads the configuration: %s", (_name, aux, expected) => {
    expect(insightsConfig(aux)).toMatchObject(expected);
  });

  it("sends redacted summaries under the account's hashed owner and takes the grounded answer", async () => {
    const { client, asked } = auxModel({ homeInsights: { enabled: true } });
    const made = createRecommendations({ client, clock: createFakeClock() });
    const outcome = await made.suggest("env|u-1", reads, {}, "zh", signal());
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({ task: "homeInsights", ownerScope: `home:${fnv1a("env|u-1")}` });
    expect(asked[0].user).toContain("password=[凭据省略]");
    expect(asked[0].user).not.toContain("hunter2");
    expect(asked[0].system).toContain("什么任务没做完");
    expect(outcome.items.map((i) => i.id)).toEqual(["suggestion:s1"]);
    expect(outcome.fingerprints.s1).toBe(contextFingerprint(sessionSummary(read, reads[0].facts)));
  });

  it("answers an unchanged question from the account's last result until the throttle passes", async () => {
    const clock = createFakeClock();
    const { client, asked } = auxModel({ homeInsights: { throttleMs: 60_000 } });
    const made = createRecommendations({ client, clock });
    await made.suggest("a", reads, {}, "zh", signal());
    await clock.advance(59_999);
    expect((await made.suggest("a", reads, {}, "zh", signal())).items).toHaveLength(1);
    expect(asked).toHaveLength(1);
    await clock.advance(1);
    await made.suggest("a", reads, {}, "zh", signal());
    expect(asked).toHaveLength(2);
    // Saved recommendation settings: the same question within the window goes to the model again.
    made.invalidate();
    await made.suggest("a", reads, {}, "zh", signal());
    expect(asked).toHaveLength(3);
  });

  it("keeps at most eight accounts' results", async () => {
    const { client, asked } = auxModel({ homeInsights: {} });
    const made = createRecommendations({ client, clock: createFakeClock() });
    for (let i = 0; i < 9; i++) await made.suggest(`u${i}`, reads, {}, "zh", signal());
    await made.suggest("u8", reads, {}, "zh", signal());
    expect(asked).toHaveLength(9);
    await made.suggest("u0", reads, {}, "zh", signal());
    expect(asked).toHaveLength(10);
  });

  it("asks nothing when switched off or when the context was already shown", async () => {
    const off = auxModel({ homeInsights: { enabled: false } });
    await createRecommendations({ client: off.client, clock: createFakeClock() }).suggest(
      "a",
      reads,
      {},
      "zh",
      signal(),
    );
    expect(off.asked).toHaveLength(0);
    const on = auxModel({ homeInsights: {} });
    const fingerprint = contextFingerprint(sessionSummary(read, reads[0].facts));
    const consumed = { [contextEvidenceKey("s1", fingerprint)]: 1 };
    await createRecommendations({ client: on.client, clock: createFakeClock() }).suggest(
      "a",
      reads,
      consumed,
      "zh",
      signal(),
    );
    expect(on.asked).toHaveLength(0);
  });

  it("reports an invalid answer and gives up at the clamped time-out", async () => {
    const invalid = auxModel({ homeInsights: {} }, async () => ({ text: "not json" }));
    const outcome = await createRecommendations({ client: invalid.client, clock: createFakeClock() }).suggest(
      "a",
      reads,
      {},
      "zh",
      signal(),
    );
    expect(outcome).toMatchObject({ items: [], error: "home_insights_invalid_json" });

    const clock = createFakeClock();
    const stuck = auxModel({ homeInsights: { timeoutMs: 10 } }, () => new Promise(() => {}));
    const pending = createRecommendations({ client: stuck.client, clock }).suggest("a", reads, {}, "zh", signal());
    let settled = false;
    pending.catch(() => (settled = true));
    await clock.advance(999);
    expect(settled).toBe(false);
    await clock.advance(1);
    expect(settled).toBe(true);
  });
});
