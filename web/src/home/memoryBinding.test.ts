import { createRoot } from "solid-js";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { t } from "../i18n";
import { agentApi } from "../services/agent";
import { useStandin } from "../test-support/standin";
import { bankLabel, createMemoryBinding, memoryIconTip } from "./memoryBinding";

const engine = useStandin("engine");
beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});

describe("the workspace's memory binding", () => {
  it.each([
    [{ id: "u1:team-docs", mission: "团队文档" }, "团队文档"],
    [{ id: "u2:recipes", mission: "" }, "recipes"],
    [{ id: "plain", mission: "" }, "plain"],
    [{ id: "u3:a:b" }, "a:b"],
  ])("names %o %s", (bank, label) => {
    expect(bankLabel(bank)).toBe(label);
  });

  it("offers only shared banks, binds one and unbinds it, saying so each time", async () => {
    const toast = vi.fn();
    const binding = createRoot(() => createMemoryBinding({ client: agentApi, toast }));
    await binding.load();
    expect(binding.banks()).toEqual([
      { id: "u10001:team-docs", mission: "团队文档" },
      { id: "u20002:recipes", mission: "", owner: "Lin" },
    ]);
    expect(binding.label()).toBe(t("workspace.binding.menuUnbound"));

    await binding.bind("u20002:recipes");
    expect(binding.bound()).toBe("u20002:recipes");
    expect(binding.label()).toBe("recipes");
    expect(toast).toHaveBeenLastCalledWith(t("workspace.binding.bound", { bank: "recipes" }), "success");
    expect(((await agentApi.memoryBinding()) as { bank: unknown }).bank).toBe("u20002:recipes");

    await binding.bind(null);
    expect(binding.bound()).toBeNull();
    expect(toast).toHaveBeenLastCalledWith(t("workspace.binding.unbound"), "success");
  });

  it("a failed read shows the error tooltip", async () => {
    engine.setFaults([{ method: "GET", path: "/agent/memory/binding", status: 500 }]);
    const binding = createRoot(() => createMemoryBinding({ client: agentApi, toast: vi.fn() }));
    await binding.load();
    expect(binding.tooltip()).toBe(t("workspace.binding.tipError"));
  });
});

describe("the memory item's tooltip", () => {
  it.each([
    [{ state: "downloading", percent: 41.6 } as const, t("home.embedAssets.iconTipPercent", { percent: 42 })],
    [{ state: "downloading" } as const, t("home.embedAssets.iconTip")],
    [{ state: "pending" } as const, t("home.embedAssets.iconTip")],
    [{ state: "failed" } as const, "bound tip"],
    [{ state: "ready" } as const, "bound tip"],
  ])("with memory %o reads %s", (memory, tip) => {
    expect(memoryIconTip(memory, "bound tip")).toBe(tip);
  });
});
