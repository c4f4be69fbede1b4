import { createRoot } from "solid-js";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { t } from "../i18n";
import { agentApi } from "../services/agent";
import { createSettingsStore } from "../settings/settingsStore";
import { useStandin } from "../test-support/standin";
import { type PersonaDeps, createPersonaOnboarding } from "./personaOnboarding";

const engine = useStandin("engine");
const memory = () => {
  const map = new Map<string, string>();
  return { readText: (k: string) => map.get(k), writeText: (k: string, v: string) => void map.set(k, v) };
};
const persona = async () => ((await agentApi.getSettings()) as { persona?: Record<string, unknown> }).persona;

beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});
beforeEach(async () => {
  const settings = (await agentApi.getSettings()) as Record<string, unknown>;
  await agentApi.putSettings({ ...settings, persona: { onboarded: "", role: "", roleCustom: "x", industry: "" } });
});

async function open(over: Partial<PersonaDeps> = {}) {
  const settings = createRoot(() => createSettingsStore({ client: agentApi, storage: memory() }));
  await settings.loadSettings(true);
  const setGuideChoice = vi.fn();
  const onboarding = createRoot(() =>
    createPersonaOnboarding({ settings, account: () => "10001", setGuideChoice, ...over }),
  );
  return { onboarding, setGuideChoice };
}

describe("persona onboarding", () => {
  it("shows until finished, saves the role, an empty custom role, the trimmed industry and the mark, and hands the guide choice on", async () => {
    const { onboarding, setGuideChoice } = await open();
    expect(onboarding.shown()).toBe(true);
    expect(await onboarding.finish({ role: "app_developer", industry: "  零售  ", guide: "master" })).toEqual({
      ok: true,
    });
    expect(await persona()).toEqual({ onboarded: "1", role: "app_developer", roleCustom: "", industry: "零售" });
    expect(setGuideChoice).toHaveBeenCalledWith("10001", "master");
    expect(onboarding.shown()).toBe(false);
  });

  it("opens again on request after it was finished, and closes when answered again", async () => {
    const { onboarding } = await open();
    await onboarding.skip();
    expect(onboarding.shown()).toBe(false);
    onboarding.reopen();
    expect(onboarding.shown()).toBe(true);
    await onboarding.finish({ role: "ai_explorer", industry: "", guide: "understand" });
    expect(onboarding.shown()).toBe(false);
    expect((await persona())?.role).toBe("ai_explorer");
  });

  it("without a signed-in account refuses to finish and saves nothing", async () => {
    const { onboarding } = await open({ account: () => null });
    expect(await onboarding.finish({ role: "dev_pro", industry: "", guide: "understand" })).toEqual({
      ok: false,
      error: t("persona.onboarding.choiceUnavailable"),
    });
    expect((await persona())?.onboarded).toBe("");
    expect(onboarding.shown()).toBe(true);
  });

  it("a failed save keeps the dialog open with its text; a guide choice that cannot be kept does not fail finishing", async () => {
    const { onboarding } = await open({
      setGuideChoice: () => {
        throw new Error("ledger unavailable");
      },
    });
    engine.setFaults([{ method: "PUT", path: "/agent/settings", status: 500 }]);
    const answers = { role: "ai_explorer", industry: "教育", guide: "understand" } as const;
    expect(await onboarding.finish(answers)).toEqual({ ok: false, error: t("persona.onboarding.saveFailed") });
    expect(onboarding.shown()).toBe(true);
    engine.setFaults([]);
    expect(await onboarding.finish(answers)).toEqual({ ok: true });
    expect((await persona())?.role).toBe("ai_explorer");
  });

  it("skipping saves only the mark", async () => {
    const { onboarding, setGuideChoice } = await open();
    expect(await onboarding.skip()).toEqual({ ok: true });
    expect(await persona()).toEqual({ onboarded: "1", role: "", roleCustom: "x", industry: "" });
    expect(setGuideChoice).not.toHaveBeenCalled();
    expect(onboarding.shown()).toBe(false);
  });
});
