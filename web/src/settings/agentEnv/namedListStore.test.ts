import { createRoot } from "solid-js";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { createNamedListStore } from "./namedListStore";

describe("extension switches against the engine", () => {
  const engine = useStandin("engine");
  beforeAll(() => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });
  afterAll(() => {
    delete window.__VASK_DESKTOP__;
  });

  function open() {
    const toast = vi.fn();
    const store = createRoot(() =>
      createNamedListStore({
        list: () => agentApi.listExtensions(),
        key: "extensions",
        setEnabled: (name, enabled) => agentApi.setExtensionEnabled(name, enabled),
        toast,
      }),
    );
    return { store, toast };
  }

  it("switches at once, one at a time, and notes the restart the engine asks for", async () => {
    const { store, toast } = open();
    await store.load();
    expect(store.items().map((item) => item.name)).toEqual(["git-helper", "web-fetch"]);
    engine.setFaults([{ method: "PUT", path: "/agent/extensions/*", delayMs: 50 }]);
    const first = store.setEnabled("git-helper", false);
    expect(store.items()[0].enabled).toBe(false);
    await store.setEnabled("web-fetch", false); // ignored while the first runs
    expect(store.items()[1].enabled).toBe(true);
    await first;
    expect(toast).toHaveBeenCalledWith("已保存，重启会话后生效", "info");
    expect(engine.role.service.log.filter((r) => r.method === "PUT")).toHaveLength(1);
    await store.setEnabled("git-helper", true);
  });

  it("a refused switch comes back and toasts the engine's message", async () => {
    const { store, toast } = open();
    await store.load();
    engine.setFaults([{ method: "PUT", path: "/agent/extensions/*", status: 409, body: { message: "in use" } }]);
    await store.setEnabled("git-helper", false);
    expect(store.items()[0].enabled).toBe(true);
    expect(toast).toHaveBeenCalledWith("in use", "error");
  });

  it("a failed list shows its message", async () => {
    const { store } = open();
    engine.setFaults([{ method: "GET", path: "/agent/extensions", status: 500, body: { message: "boom" } }]);
    await store.load();
    expect(store.state()).toEqual({ kind: "failed", message: "boom" });
  });
});
