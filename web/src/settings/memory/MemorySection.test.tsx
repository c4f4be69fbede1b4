import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { webStorage } from "../../native/storage";
import { agentApi } from "../../services/agent";
import { systemClock } from "../../shared/clock";
import { useStandin } from "../../test-support/standin";
import { ProviderSectionStoresProvider, createProviderSectionStores } from "../providerSectionStores";
import MemorySection from "./MemorySection";

const engine = useStandin("engine");
// The stand-in answers slowly on a busy machine; the waits are for conditions, with room to spare.
const WAIT = { timeout: 8_000 };
const control = (body: unknown) =>
  fetch(`${engine.url}/__standin/engine-memory`, { method: "POST", body: JSON.stringify(body) });

let dispose: (() => void) | undefined;
beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await control({ reset: true });
});
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  localStorage.clear();
});

function mount() {
  const stores = createRoot(() =>
    createProviderSectionStores({
      client: agentApi,
      hub: { subscribeGlobal: () => () => {} },
      settings: { loadSettings: async () => ({}) },
      clock: systemClock,
      storage: webStorage,
      toast: vi.fn(),
      openUrl: async () => true,
      copy: async () => true,
      avatarUrl: (url) => url,
    }),
  );
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(
    () => <ProviderSectionStoresProvider value={stores}>{<MemorySection />}</ProviderSectionStoresProvider>,
    root,
  );
  return { root, stores };
}

const button = (root: Element, text: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;

describe("memory section", () => {
  it("masks the key fields, and keeps the configuration out of web storage", async () => {
    const { root } = mount();
    await vi.waitFor(() => expect(button(root, "本地向量库")).toBeDefined(), WAIT);
    button(root, "本地向量库").click();
    await vi.waitFor(() => expect(button(root, "显示高级选项")).toBeDefined(), WAIT);
    button(root, "显示高级选项").click();
    const key = root.querySelector<HTMLInputElement>('input[aria-label="向量接口密钥"]')!;
    expect([key.type, key.autocomplete]).toEqual(["password", "off"]);
    key.dispatchEvent(new FocusEvent("focus"));
    key.value = "emb-secret-1";
    key.dispatchEvent(new InputEvent("input", { bubbles: true }));
    key.dispatchEvent(new FocusEvent("blur"));
    await vi.waitFor(
      async () =>
        expect(((await agentApi.memory()) as { mnemopi: Record<string, unknown> }).mnemopi.embeddingApiKey).toBe(
          "emb-secret-1",
        ),
      WAIT,
    );
    expect(JSON.stringify({ ...localStorage })).not.toContain("emb-secret-1");
  });

  it("switching the remote source from cloud to self-hosted clears the address and token", async () => {
    await control({ cloud: { managed: true } });
    await agentApi.putMemory({ backend: "hindsight", hindsight: { apiUrl: "https://m.example", apiToken: "tok" } });
    await control({ cloud: { managed: true } });
    const { root } = mount();
    await vi.waitFor(() => expect(button(root, "自建")).toBeDefined(), WAIT);
    button(root, "自建").click();
    await vi.waitFor(async () => {
      const stored = (await agentApi.memory()) as { hindsight: Record<string, unknown>; cloud: { managed: boolean } };
      expect(stored.hindsight).toMatchObject({ apiUrl: null, apiToken: null });
      expect(stored.cloud.managed).toBe(false);
    }, WAIT);
    await vi.waitFor(() => expect(root.querySelector('input[aria-label="访问令牌"]')).not.toBeNull(), WAIT);
  });
});
