import { MemoryRouter, Route, createMemoryHistory } from "@solidjs/router";
import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDependencyStore } from "../../home/dependencies";
import { HomeProvider, type HomeStore } from "../../home/homeStore";
import { webStorage } from "../../native/storage";
import { agentApi } from "../../services/agent";
import { AVATAR_VERSION_KEY, type AccountDeps, createAccountStore } from "../../shell/sidebar/accountStore";
import { systemClock } from "../../shared/clock";
import { useStandin } from "../../test-support/standin";
import { OAuthDialog } from "../credentials/OAuthDialog";
import { ProviderSectionStoresProvider, createProviderSectionStores } from "../providerSectionStores";
import { SettingsProvider, createSettingsStore } from "../settingsStore";
import ProvidersSection from "./ProvidersSection";

const engine = useStandin("engine");
// The stand-in answers slowly on a busy machine; the waits are for conditions, with room to spare.
const WAIT = { timeout: 8_000 };
const control = (path: string, body: unknown) =>
  fetch(`${engine.url}/__standin/${path}`, { method: "POST", body: JSON.stringify(body) });

let dispose: (() => void) | undefined;
beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await control("engine-providers", { reset: true, bun: "ready" });
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function mount(view: () => Element | import("solid-js").JSX.Element, avatarUrl = (url: string) => url) {
  const openUrl = vi.fn(async () => true);
  const settings = createSettingsStore({ client: agentApi, storage: webStorage });
  const hub = { subscribeGlobal: () => () => {} };
  const stores = createRoot(() =>
    createProviderSectionStores({
      client: agentApi,
      hub,
      settings,
      clock: systemClock,
      storage: webStorage,
      toast: vi.fn(),
      openUrl,
      copy: async () => true,
      avatarUrl,
    }),
  );
  const dependencies = createRoot(() => createDependencyStore({ client: agentApi, clock: systemClock, hub }));
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(
    () => (
      <MemoryRouter history={createMemoryHistory()}>
        <Route
          path="*"
          component={() => (
            <SettingsProvider value={settings}>
              <HomeProvider value={{ dependencies } as unknown as HomeStore}>
                <ProviderSectionStoresProvider value={stores}>{view()}</ProviderSectionStoresProvider>
              </HomeProvider>
            </SettingsProvider>
          )}
        />
      </MemoryRouter>
    ),
    root,
  );
  return { root, openUrl, stores };
}

const input = (root: Element, placeholder: string) =>
  root.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;
const type = (el: HTMLInputElement, value: string) => {
  el.value = value;
  el.dispatchEvent(new InputEvent("input", { bubbles: true }));
};
const button = (root: Element, text: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;

describe("providers section", () => {
  it("lists the popular providers in their order and adds a custom provider with fetched models", async () => {
    const { root } = mount(() => <ProvidersSection />);
    await vi.waitFor(() => expect(root.querySelector("[data-testid=platform-provider]")).not.toBeNull(), WAIT);
    const popular = [...root.querySelectorAll(".tond-settings-section")][0];
    expect([...popular.querySelectorAll("[data-provider]")].map((el) => el.getAttribute("data-provider"))).toEqual([
      "kimi-code",
      "deepseek",
      "alibaba-coding-plan",
      "alibaba-token-plan",
      "anthropic",
      "openai-codex",
    ]);

    button(root, "添加自定义提供商").click();
    type(input(root, "例如：我的服务"), "Mine");
    type(input(root, "https://api.example.com/v1"), "https://llm.example/v1");
    const key = input(root, "粘贴 API Key");
    expect([key.type, key.autocomplete]).toEqual(["password", "off"]);
    type(key, "sk-form-secret");
    button(root, "获取模型列表").click();
    await vi.waitFor(() => expect(button(root, "使用所选")).toBeDefined(), WAIT);
    button(root, "使用所选").click();
    expect(input(root, "多个用逗号或空格分隔").value).toBe("preview-model-a, preview-model-b");
    button(root, "保存").click();
    await vi.waitFor(
      () => expect(root.querySelector('[data-model^="custom-mine-"][data-model$="/preview-model-b"]')).not.toBeNull(),
      WAIT,
    );
    expect(root.innerHTML).not.toContain("sk-form-secret");
  });

  it("shows a provider's keys only as the engine's previews", async () => {
    await agentApi.addApiKey("deepseek", { key: "sk-typed-secret-77aa" });
    const { root } = mount(() => <ProvidersSection />);
    await vi.waitFor(
      () => expect(root.querySelector('[data-provider="deepseek"] button[aria-expanded]')).not.toBeNull(),
      WAIT,
    );
    root.querySelector<HTMLButtonElement>('[data-provider="deepseek"] button[aria-expanded]')!.click();
    await vi.waitFor(() => expect(root.querySelector(".tond-key-preview")?.textContent).toBe("sk-…77aa"), WAIT);
    expect(root.innerHTML).not.toContain("sk-typed-secret");
  });
});

describe("the platform card", () => {
  it("shows the signed-in user's avatar with the account's cache-busting counter, following it", async () => {
    await agentApi.connectRivivu();
    const versions = new Map([[AVATAR_VERSION_KEY, "2"]]);
    const account = createRoot(() =>
      createAccountStore({
        storage: { readText: (k) => versions.get(k), writeText: (k, v) => void versions.set(k, v) },
        accountId: () => "10001",
      } as AccountDeps),
    );
    const { root } = mount(() => <ProvidersSection />, account.versionedAvatar);
    const avatar = () => root.querySelector<HTMLImageElement>("[data-testid=platform-provider] img");
    await vi.waitFor(
      () => expect(avatar()?.getAttribute("src")).toBe("https://avatars.example.invalid/user.png?v=2"),
      WAIT,
    );
    expect(root.querySelector("[data-testid=platform-provider]")!.textContent).toContain("user@example.com");
    // The profile page uploaded a new avatar.
    account.mergeDisplay({ avatar: "https://avatars.example.invalid/new.png" });
    expect(avatar()?.getAttribute("src")).toBe("https://avatars.example.invalid/user.png?v=3");
  });
});

describe("additional models", () => {
  it("adds a model that follows the first reference, then closes", async () => {
    const { root } = mount(() => <ProvidersSection />);
    await vi.waitFor(() => expect(root.querySelector("[data-testid=platform-provider]")).not.toBeNull(), WAIT);
    const more = [...root.querySelectorAll(".tond-settings-section")].find((el) =>
      el.querySelector("h2")?.textContent?.includes("更多提供商"),
    )!;
    more.querySelector<HTMLButtonElement>(".tond-settings-section-actions button")!.click();
    button(root.querySelector('.tond-provider-row[data-provider="deepwell"]')!, "附加模型").click();
    await vi.waitFor(
      () => expect(document.querySelector("[data-testid=additional-models] input")).not.toBeNull(),
      WAIT,
    );
    const dialog = document.querySelector("[data-testid=additional-models]")!;
    type(dialog.querySelector("input")!, " extra-1 ");
    button(dialog, "保存").click();
    await vi.waitFor(() => expect(document.querySelector("[data-testid=additional-models]")).toBeNull(), WAIT);
    const stored = (await agentApi.listAdditionalModels("deepwell")) as { models: { id: string }[] };
    expect(stored.models.map((m) => m.id)).toContain("extra-1");
  });
});

describe("OAuth verification address", () => {
  const provider = { id: "kimi-code", name: "Kimi Code", kind: "builtin", connected: false, authType: "oauth" };

  it("hands an http address to the opener only", async () => {
    const { openUrl } = mount(() => (
      <OAuthDialog provider={provider} dependency={() => undefined} onCompleted={() => {}} onClosed={() => {}} />
    ));
    await vi.waitFor(() => expect(document.querySelector("[data-testid=oauth-url]")).not.toBeNull(), WAIT);
    const link = document.querySelector<HTMLButtonElement>("[data-testid=oauth-url]")!;
    link.click();
    expect(openUrl).toHaveBeenCalledWith(
      expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+\/agent\/providers\/oauth\/verify/),
    );
  });

  it.each(["javascript:alert(document.domain)", "vask://settings/deps"])(
    "shows %s as text that opens nothing",
    async (forged) => {
      await control("engine-providers", { forgeVerificationUrl: forged });
      const { openUrl } = mount(() => (
        <OAuthDialog provider={provider} dependency={() => undefined} onCompleted={() => {}} onClosed={() => {}} />
      ));
      await vi.waitFor(
        () => expect(document.querySelector("[data-testid=oauth-url-text]")?.textContent).toBe(forged),
        WAIT,
      );
      expect(document.querySelector("[data-testid=oauth-url]")).toBeNull();
      expect(document.querySelector(`a[href]`)).toBeNull();
      (document.querySelector("[data-testid=oauth-url-text]") as HTMLElement).click();
      button(document.body, "在浏览器中打开")?.click();
      expect(openUrl).not.toHaveBeenCalled();
    },
  );
});
