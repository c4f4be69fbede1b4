import { createRoot } from "solid-js";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { agentApi } from "../services/agent";
import { useStandin } from "../test-support/standin";
import { createModelCatalogue } from "./catalogue";

const engine = useStandin("engine");
const modelReads = () => engine.role.service.log.filter((r) => r.path === "/agent/models").length;
const open = () => createRoot(() => createModelCatalogue({ client: agentApi }));

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});

describe("the model catalogue", () => {
  it("reads providers and models together in the shape the pickers use", async () => {
    const catalogue = open();
    expect(catalogue.status()).toBe("loading");
    await catalogue.load();
    expect(catalogue.status()).toBe("ready");
    expect(catalogue.providers().find((p) => p.id === "northwind")).toEqual({
      id: "northwind",
      name: "Northwind",
      connected: false,
    });
    expect(catalogue.find({ providerId: "rivivu", modelId: "rivivu-pro" })).toEqual({
      providerId: "rivivu",
      modelId: "rivivu-pro",
      label: "Rivivu Pro",
      capabilities: { reasoningLevels: ["off", "low", "medium", "high"], vision: true },
    });
  });

  it("runs one load at a time, and a forced reload restarts it so that only the newer answer lands", async () => {
    const catalogue = open();
    const stale = { models: [{ providerId: "rivivu", modelId: "retired", label: "Retired" }] };
    engine.setFaults([{ path: "/agent/models", status: 200, body: stale, delayMs: 300, times: 1 }]);
    const first = catalogue.load();
    const joined = catalogue.load();
    await vi.waitFor(() => expect(modelReads()).toBe(1));
    const forced = catalogue.load(true);
    await Promise.all([first, joined, forced]);
    expect(modelReads()).toBe(2);
    expect(catalogue.status()).toBe("ready");
    expect(catalogue.find({ providerId: "rivivu", modelId: "retired" })).toBeUndefined();
    expect(catalogue.models()).toHaveLength(5);
  });

  it("reports a failed load and recovers on the next", async () => {
    const catalogue = open();
    engine.setFaults([{ path: "/agent/providers", status: 503, times: 1 }]);
    await catalogue.load();
    expect(catalogue.status()).toBe("error");
    expect(catalogue.error()).toMatchObject({ status: 503 });
    await catalogue.load();
    expect(catalogue.status()).toBe("ready");
    expect(catalogue.error()).toBeUndefined();
  });
});
