import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { CatalogueModel } from "../../models/catalogue";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { toasts } from "../../ui/toast";
import { HomeInsights } from "./PersonalizationSection";
import { createAuxStore } from "./auxStore";
import { readDefaultModel } from "./personalRules";

const engine = useStandin("engine");
beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});

describe("the default model", () => {
  const models = [{ providerId: "rivivu", modelId: "r1" }] as CatalogueModel[];
  it.each<[unknown, unknown]>([
    ["openai/gpt-5", { providerId: "openai", modelId: "gpt-5" }],
    ["openrouter/meta/llama", { providerId: "openrouter", modelId: "meta/llama" }],
    ["r1", { providerId: "rivivu", modelId: "r1" }],
    ["unknown", undefined],
    ["/x", undefined],
    ["", undefined],
    [null, undefined],
  ])("%j reads as %j", (stored, ref) => {
    expect(readDefaultModel(stored, models)).toEqual(ref);
  });
});

describe("the aux configuration against the engine", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  it("a change sends only its part, and the engine keeps the rest", async () => {
    const toast = vi.fn();
    const store = createRoot(() => createAuxStore({ client: agentApi, toast }));
    await store.reload();
    expect(await store.put({ tts: { voice: "xiaoyu" } })).toBe(true);
    const put = engine.role.service.log.filter((r) => r.method === "PUT" && r.path === "/agent/aux/config");
    expect(put.at(-1)?.body).toEqual({ tts: { voice: "xiaoyu" } });
    expect(store.config()).toMatchObject({
      tts: { model: null, voice: "xiaoyu" },
      ttsDigest: { contextScope: "last" },
    });

    engine.setFaults([{ method: "PUT", path: "/agent/aux/config", status: 500, body: { message: "busy" } }]);
    const pending = store.put({ ttsDigest: { contextScope: "all" } });
    expect(store.config()).toMatchObject({ ttsDigest: { contextScope: "all" } });
    expect(await pending).toBe(false);
    expect(store.config()).toMatchObject({ ttsDigest: { contextScope: "last" } });
    expect(toast).toHaveBeenCalledWith("busy", "error");
  });

  it("home recommendations: saved trimmed with the switch; restore sends only the prompt's null", async () => {
    const failures = vi.fn();
    const store = createRoot(() => createAuxStore({ client: agentApi, toast: failures }));
    await store.reload();
    const host = document.createElement("div");
    document.body.append(host);
    const onSaved = vi.fn();
    dispose = render(() => <HomeInsights aux={store} onSaved={onSaved} />, host);
    const area = host.querySelector("textarea")!;
    expect(area.value).toBe("什么任务没做完，什么是必须要知道的，遗漏了什么，你可以试试做什么");
    area.value = "  focus on tests  ";
    area.dispatchEvent(new InputEvent("input", { bubbles: true }));
    host.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click();
    const [restore, save] = host.querySelectorAll<HTMLButtonElement>(".tond-dialog-actions button");
    save.click();
    await vi.waitFor(() =>
      expect(store.config()?.homeInsights).toEqual({ systemPrompt: "focus on tests", enabled: false }),
    );
    await vi.waitFor(() => expect(toasts().at(-1)?.text).toBe("已保存，下次整理首页推荐时生效"));
    restore.click();
    await vi.waitFor(() =>
      expect(engine.role.service.log.filter((r) => r.method === "PUT" && r.path === "/agent/aux/config")).toHaveLength(
        2,
      ),
    );
    await vi.waitFor(() => expect(store.config()?.homeInsights).toEqual({ systemPrompt: null, enabled: false }));
    const puts = engine.role.service.log.filter((r) => r.method === "PUT" && r.path === "/agent/aux/config");
    expect(puts.at(-1)?.body).toEqual({ homeInsights: { systemPrompt: null } });
    await vi.waitFor(() => expect(onSaved).toHaveBeenCalledTimes(2));

    // A save the engine refuses keeps the earlier answers.
    engine.setFaults([{ method: "PUT", path: "/agent/aux/config", status: 500, body: { message: "busy" } }]);
    save.click();
    await vi.waitFor(() => expect(failures).toHaveBeenCalledWith("busy", "error"));
    expect(onSaved).toHaveBeenCalledTimes(2);
    engine.setFaults([]);
  });

  it("an engine without home recommendations says so and offers to read again", async () => {
    engine.setFaults([{ method: "GET", path: "/agent/aux/config", status: 200, body: { model: null } }]);
    const store = createRoot(() => createAuxStore({ client: agentApi, toast: vi.fn() }));
    await store.reload();
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(() => <HomeInsights aux={store} onSaved={() => undefined} />, host);
    expect(host.textContent).toContain("当前引擎尚不支持首页推荐配置，请更新后重试");
    engine.setFaults([]);
    host.querySelector<HTMLButtonElement>(".tond-settings-error button")!.click();
    await vi.waitFor(() => expect(host.querySelector("textarea")).not.toBeNull());
  });
});
