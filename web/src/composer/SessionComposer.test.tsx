import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStandin } from "../test-support/standin";
import type { ComposerApi } from "./Composer";

vi.mock("../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => null, refresh: vi.fn() } }));
vi.mock("../auth/cloudIdentity", async (original) => ({ ...(await original<object>()), friendOwnerId: () => null }));

const { agentApi } = await import("../services/agent");
const { agentBaseUrl } = await import("../native/runtime");
const { removeKey, webStorage } = await import("../native/storage");
const { systemClock } = await import("../shared/clock");
const { pageFrameScheduler } = await import("../sessions/frameScheduler");
const { createSessionStore } = await import("../sessions/sessionStore");
const { ModelCatalogueProvider, createModelCatalogue } = await import("../models/catalogue");
const { ComposerProvider, createComposerStore } = await import("./composerStore");
const { webDraftStorage } = await import("./drafts");
const { SessionComposer } = await import("./SessionComposer");
const { createSessionActions } = await import("../sessions/actions/sessionActions");
const { heldStorage } = await import("../test-support/sessionActionsHarness");
const { VoiceProvider, createVoiceStore } = await import("./voice/voiceStore");

// The session composer against the stand-in engine: the model chip's choice goes out from the
// session UI with an operation id, a partial success is asked again, and the record is read back;
// a prompt goes out through the connected session actions, and the stop button stops its turn.

const PATIENCE = { timeout: 30_000 };
const engine = useStandin("engine");
let dispose: (() => void) | undefined;

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  localStorage.clear();
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  delete window.__VASK_DESKTOP__;
});

async function mount(options: { actions?: boolean } = {}) {
  const { id } = await agentApi.createSession({});
  const toasts: Array<[string, string]> = [];
  const toast = (text: string, level: string) => void toasts.push([text, level]);
  const [session, composer, catalogue] = createRoot(
    () =>
      [
        createSessionStore({
          sessionId: id,
          client: agentApi,
          clock: systemClock,
          storage: webStorage,
          frames: pageFrameScheduler(systemClock),
        }),
        createComposerStore({
          client: agentApi,
          clock: systemClock,
          storage: { ...webStorage, removeKey: (key) => removeKey(key) },
          drafts: webDraftStorage,
          toast,
          navigate: vi.fn(),
          engineUrl: agentBaseUrl,
        }),
        createModelCatalogue({ client: agentApi }),
      ] as const,
  );
  await session.refreshSession();
  let api: ComposerApi | undefined;
  if (options.actions) {
    const actions = createSessionActions(session, {
      client: agentApi,
      clock: systemClock,
      storage: heldStorage(),
      toast,
    });
    composer.connect({
      sendPrompt: (_id, prompt) => actions.sendPrompt(prompt),
      stopControl: () => actions.stopControl,
    });
  }
  const host = document.body.appendChild(document.createElement("div"));
  dispose = render(
    () => (
      <ModelCatalogueProvider value={catalogue}>
        <VoiceProvider value={createVoiceStore({ client: agentApi, clock: systemClock, toast })}>
          <ComposerProvider value={composer}>
            <SessionComposer store={session} ref={(handle) => (api = handle)} />
          </ComposerProvider>
        </VoiceProvider>
      </ModelCatalogueProvider>
    ),
    host,
  );
  return { id, host, session, toasts, api: () => api! };
}

const modelRequests = (id: string) =>
  engine.role.service.log.filter((r) => r.method === "POST" && r.path === `/agent/sessions/${id}/model`);

describe("session composer", () => {
  it("a model chosen on the chip is sent from the session UI, asked again once on a partial success, and read back", async () => {
    engine.role.agent.workspaceFaults.switches.partialSuccess = 1;
    const c = await mount();
    c.host.querySelector<HTMLButtonElement>(".vask-model-chip")!.click();
    const row = await vi.waitFor(() => {
      const found = c.host.querySelector<HTMLElement>('[data-model="deepwell/deepwell-r1"]');
      if (!found) {
        c.host.querySelector<HTMLElement>('[data-provider="deepwell"] .vask-model-group-head')?.click();
        throw new Error("not listed yet");
      }
      return found;
    }, PATIENCE);
    row.click();
    expect(c.host.querySelector(".vask-model-chip")!.textContent).toContain("Deepwell R1");
    await vi.waitFor(
      () => expect((c.session.meta()?.model as { modelId?: string })?.modelId).toBe("deepwell-r1"),
      PATIENCE,
    );
    const bodies = modelRequests(c.id).map((r) => r.body as Record<string, string>);
    expect(bodies).toHaveLength(2);
    expect(bodies.map((b) => [b.providerId, b.modelId, b.source])).toEqual([
      ["deepwell", "deepwell-r1", "session-ui"],
      ["deepwell", "deepwell-r1", "session-ui"],
    ]);
    expect(bodies[0].operationId).toMatch(/^[0-9a-f-]{36}$/);
    expect(bodies[1].operationId).not.toBe(bodies[0].operationId);
    expect(c.toasts).toEqual([]);
  });

  it("sends through the session actions, and its stop button stops the running turn", async () => {
    const c = await mount({ actions: true });
    c.api().fill("permission please");
    c.host.querySelector<HTMLButtonElement>(".vask-composer-send")!.click();
    await engine.role.sessions.whenHeld(c.id);
    const prompt = engine.role.service.log.find((r) => r.path === `/agent/sessions/${c.id}/prompt`)!;
    expect(prompt.body).toMatchObject({ text: "permission please", clientRequestId: expect.any(String) });
    const stop = await vi.waitFor(() => c.host.querySelector<HTMLButtonElement>(".vask-composer-stop")!, PATIENCE);
    stop.click();
    await engine.role.sessions.whenIdle(c.id);
    expect(engine.role.service.log.some((r) => r.path === `/agent/sessions/${c.id}/abort`)).toBe(true);
  });
});
