import { beforeAll, describe, expect, it, vi } from "vitest";
import { type TextKey, t } from "../i18n";
import { agentApi, createClientRequestId, isPromptAccepted } from "../services/agent";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import { REPAIR_PURPOSE, createDependencyRepair } from "./dependencyRepair";
import { createPendingSubmission } from "./pendingSubmission";

const engine = useStandin("engine");
beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});

function open(model: boolean = true) {
  const submission = createPendingSubmission({
    client: agentApi,
    clock: createFakeClock(),
    newRequestId: createClientRequestId,
    isPromptAccepted,
  });
  const openSession = vi.fn();
  const refresh = vi.fn(async () => undefined);
  const repair = createDependencyRepair({
    client: agentApi,
    submission,
    selection: {
      choice: () =>
        model ? { model: { providerId: "rivivu", modelId: "rivivu-pro" }, thinkingLevel: "high" } : undefined,
      thinkingLevel: () => "high",
      workspace: () => "/home/user/projects/demo",
    },
    refresh,
    openSession,
  });
  return { repair, submission, openSession, refresh };
}
const creates = () => engine.role.service.log.filter((r) => r.method === "POST" && r.path === "/agent/sessions");

describe("repairing a dependency through the agent", () => {
  it("starts a repair session with the engine's prompt and opens it; the same prompt again only reopens it", async () => {
    const { repair, submission, openSession } = open();
    const first = await repair.repair("memory-runtime");
    expect(first.kind).toBe("opened");
    const sessionId = (first as { sessionId: string }).sessionId;
    expect(openSession).toHaveBeenCalledWith(sessionId);
    expect(creates()[0].body).toMatchObject({ purpose: REPAIR_PURPOSE });
    const prompt = engine.role.service.log.find((r) => r.path.endsWith("/prompt"));
    expect((prompt?.body as { text: string }).text).toContain("memory-runtime");
    expect(submission.status()).toBe("idle");

    expect(await repair.repair("memory-runtime")).toEqual({ kind: "reopened", sessionId });
    expect(creates()).toHaveLength(1);
  });

  it.each<[string, () => void, string, boolean]>([
    ["no model to run it", () => undefined, "settings.deps.repairNoModel", false],
    [
      "the prompt cannot be fetched",
      () => engine.setFaults([{ path: "/agent/deps/*", status: 500 }]),
      "settings.deps.repairFetchFailed",
      true,
    ],
    [
      "the dependency changed meanwhile",
      () =>
        engine.setFaults([
          { path: "/agent/deps/*", status: 409, body: { error: { code: "deps.failure_changed", message: "changed" } } },
        ]),
      "settings.deps.repairStateChanged",
      true,
    ],
    [
      "the session cannot be made",
      () =>
        engine.setFaults([
          {
            method: "POST",
            path: "/agent/sessions",
            status: 500,
            body: { error: { code: "internal", message: "boom" } },
          },
        ]),
      "settings.deps.repairFailed",
      true,
    ],
  ])("says so when %s", async (_name, arrange, key, withModel) => {
    arrange();
    const { repair, refresh } = open(withModel);
    const outcome = await repair.repair("memory-embedding");
    expect(outcome.kind).toBe("failed");
    expect((outcome as { text: string }).text.startsWith(t(key as TextKey))).toBe(true);
    expect(refresh).toHaveBeenCalledTimes(key === "settings.deps.repairStateChanged" ? 1 : 0);
  });

  it("refuses while another start is under way", async () => {
    engine.setFaults([{ method: "POST", path: "/agent/sessions", delayMs: 300 }]);
    const { repair, submission } = open();
    const running = submission.submit({
      text: "a goal",
      attachments: [],
      model: { providerId: "rivivu", modelId: "rivivu-pro" },
      thinkingLevel: "high",
      workspace: null,
    });
    expect(await repair.repair("memory-embedding")).toEqual({ kind: "failed", text: t("settings.deps.repairBusy") });
    await running;
  });
});
