import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { agentApi } from "../services/agent";
import { createSettingsStore } from "../settings/settingsStore";
import { useStandin } from "../test-support/standin";
import { PersonaOnboardingDialog } from "./PersonaOnboardingDialog";
import { HomeProvider, type HomeStore } from "./homeStore";
import { createPersonaOnboarding } from "./personaOnboarding";

const engine = useStandin("engine");
let dispose: (() => void) | undefined;
beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

it("walks role, industry and guide choice, then saves them and closes", async () => {
  const current = (await agentApi.getSettings()) as Record<string, unknown>;
  await agentApi.putSettings({ ...current, persona: { onboarded: "" } });
  const map = new Map<string, string>();
  const settings = createRoot(() =>
    createSettingsStore({
      client: agentApi,
      storage: { readText: (k) => map.get(k), writeText: (k, v) => void map.set(k, v) },
    }),
  );
  await settings.loadSettings(true);
  const setGuideChoice = vi.fn();
  const persona = createRoot(() => createPersonaOnboarding({ settings, account: () => "10001", setGuideChoice }));
  const host = document.createElement("div");
  document.body.append(host);
  // The dialog reads only the onboarding part of the home's store.
  dispose = render(
    () => <HomeProvider value={{ persona } as HomeStore}>{<PersonaOnboardingDialog />}</HomeProvider>,
    host,
  );

  const click = (selector: string) => (document.querySelector(selector) as HTMLElement).click();
  expect(document.querySelector(".vask-persona-step")?.textContent).toBe("第 1 步，共 3 步");
  click('[data-role="ai_explorer"]');
  click(".vask-persona-continue");
  (document.querySelectorAll(".vask-persona-chips button")[1] as HTMLElement).click();
  expect((document.querySelector(".vask-persona-industry") as HTMLInputElement).value).toBe("金融");
  click(".vask-persona-continue");
  click('[data-guide="master"]');
  click(".vask-persona-continue");
  await vi.waitFor(() => expect(document.querySelector(".vask-persona")).toBeNull());
  expect(((await agentApi.getSettings()) as { persona: unknown }).persona).toEqual({
    onboarded: "1",
    role: "ai_explorer",
    roleCustom: "",
    industry: "金融",
  });
  expect(setGuideChoice).toHaveBeenCalledWith("10001", "master");
});

it("mounted before the settings arrive, opens once they say the user has not been through it", async () => {
  const current = (await agentApi.getSettings()) as Record<string, unknown>;
  await agentApi.putSettings({ ...current, persona: { onboarded: "" } });
  const settings = createRoot(() =>
    createSettingsStore({ client: agentApi, storage: { readText: () => undefined, writeText: () => undefined } }),
  );
  const persona = createRoot(() => createPersonaOnboarding({ settings, account: () => "10001" }));
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => <HomeProvider value={{ persona } as HomeStore}>{<PersonaOnboardingDialog />}</HomeProvider>,
    host,
  );
  expect(document.querySelector(".vask-persona")).toBeNull();
  await settings.loadSettings();
  await vi.waitFor(() => expect(document.querySelector(".vask-persona-step")?.textContent).toBe("第 1 步，共 3 步"));
});
