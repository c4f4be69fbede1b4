import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ProviderChoices, ProviderSlot } from "../services/daemon/appFrames";
import { ProviderSettingsDialog, type ProviderSettingsClient } from "./ProviderSettingsDialog";

const group = (id: string, models: ProviderSlot["providerGroups"][number]["models"]) => ({
  id,
  name: `${id} group`,
  enabled: true,
  models,
});

function show(slots: Record<string, ProviderSlot>, choices: ProviderChoices, choose = vi.fn(async () => true)) {
  const client: ProviderSettingsClient = { slots: async () => slots, choices: async () => choices, choose };
  const onClose = vi.fn();
  const dispose = render(
    () => <ProviderSettingsDialog appId="notes" appName="便签" client={client} onClose={onClose} />,
    document.body,
  );
  return { dispose, choose, onClose, modal: () => document.querySelector(".vask-provider-settings-modal")! };
}

const settle = () => vi.waitFor(() => expect(document.body.textContent).not.toContain("加载提供商信息..."));

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

describe("provider settings", () => {
  it("shows each slot's category and models, marks the stored choice and stores a new one", async () => {
    const shown = show(
      {
        chat: {
          label: "对话",
          category: "text-text",
          providerGroups: [
            group("cloud", [
              { id: "m1", name: "M1", description: "快" },
              { id: "m2", name: "M2" },
            ]),
          ],
        },
        look: { label: "识图", category: "vision-x", providerGroups: [group("empty", [])] },
      },
      { selectedProviders: { chat: "cloud", look: "cloud" }, selectedModels: { chat: "m2" } },
    );
    dispose = shown.dispose;
    await settle();
    const text = shown.modal().textContent!;
    expect(text).toContain("⚙️ AI 模型设置 — 便签");
    expect(text).toContain("对话 (文生文)");
    expect(text).toContain("识图 (vision-x)");
    expect(text).toContain("暂无可用模型");
    expect(text).toContain("统一计费");
    const radios = [...document.querySelectorAll<HTMLInputElement>('input[name="slot-notes-chat"]')];
    expect(radios.map((r) => [r.value, r.checked])).toEqual([
      ["m1", false],
      ["m2", true],
    ]);
    radios[0].click();
    await vi.waitFor(() => expect(radios[0].checked).toBe(true));
    expect(shown.choose).toHaveBeenCalledWith("notes", "chat", "cloud", "m1");
  });

  it("says so when the app declares no slots, and closes from its buttons", async () => {
    const shown = show({}, { selectedProviders: {}, selectedModels: {} });
    dispose = shown.dispose;
    await settle();
    expect(shown.modal().textContent).toContain("此应用未声明 AI 行为(slot)");
    const buttons = [...shown.modal().querySelectorAll("button")].map((b) => b.textContent);
    expect(buttons).toEqual(["×", "关闭"]);
  });

  it("the recharge button closes the dialog and then asks for the recharge screen", async () => {
    const shown = show(
      { chat: { label: "对话", category: "embedding", providerGroups: [group("cloud", [])] } },
      { selectedProviders: {}, selectedModels: {} },
    );
    dispose = shown.dispose;
    await settle();
    const opened = vi.fn();
    window.addEventListener("vask:open-recharge", opened, { once: true });
    shown.modal().querySelector<HTMLButtonElement>(".vask-provider-recharge")!.click();
    expect(shown.onClose).toHaveBeenCalled();
    await vi.waitFor(() => expect(opened).toHaveBeenCalled());
  });
});
