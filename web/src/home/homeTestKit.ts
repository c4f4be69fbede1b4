import { vi } from "vitest";
import { createModelCatalogue } from "../models/catalogue";
import { pickWorkspaceFolderOutcome } from "../native/operations";
import { agentApi, createClientRequestId, isPromptAccepted } from "../services/agent";
import { modelSelectionClient } from "../services/daemon/modelSelection";
import { createSettingsStore } from "../settings/settingsStore";
import type { Clock } from "../shared/clock";
import { type HomeStoreDeps, createHomeStore } from "./homeStore";

/** The home's store on the real engine and daemon clients (the stand-ins the test points them at). */
export function createTestHomeStore(clock: Clock, over: Partial<HomeStoreDeps> = {}) {
  const catalogue = createModelCatalogue({ client: agentApi });
  const storage = { readText: () => undefined, writeText: () => undefined, removeKey: () => undefined };
  return createHomeStore({
    selection: { client: modelSelectionClient, catalogue, storage, getSetting: () => undefined, clock },
    submission: { client: agentApi, clock, newRequestId: createClientRequestId, isPromptAccepted },
    folders: {
      pickNative: pickWorkspaceFolderOutcome,
      listDirs: (dir) => agentApi.listDirs(dir),
      getWorkspace: () => agentApi.getWorkspace(),
    },
    dependencies: { client: agentApi, clock, hub: { subscribeGlobal: () => () => undefined } },
    persona: { settings: createSettingsStore({ client: agentApi, storage }), account: () => null },
    memoryBinding: { client: agentApi, toast: vi.fn() },
    repair: { client: agentApi, openSession: vi.fn() },
    defender: { client: agentApi, newRequestId: createClientRequestId },
    copy: async () => true,
    ...over,
  });
}
