import { render } from "solid-js/web";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { createDependencyStore } from "../../home/dependencies";
import { HomeProvider, type HomeStore } from "../../home/homeStore";
import { createTestHomeStore } from "../../home/homeTestKit";
import { agentApi } from "../../services/agent";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import DepsSection from "./DepsSection";

const engine = useStandin("engine");

describe("DepsSection against the engine", () => {
  let dispose: (() => void) | undefined;
  let host: HTMLElement;
  beforeAll(() => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });
  beforeEach(async () => {
    await fetch(`${engine.url}/__standin/engine-deps`, {
      method: "POST",
      body: JSON.stringify({
        items: [
          { id: "ripgrep", label: "ripgrep", state: "downloading", percent: -1, message: "fetching the index" },
          { id: "node", label: "Node.js", state: "downloading", percent: 37.4 },
          { id: "git", label: "Git", state: "failed", error: "checksum mismatch", attempts: 2 },
          { id: "python", state: "pending", attempts: 0 },
        ],
      }),
    });
  });
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  function mount() {
    const hub = { subscribeGlobal: () => () => undefined };
    const dependencies = createDependencyStore({ client: agentApi, clock: createFakeClock(), hub });
    host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <HomeProvider value={{ dependencies } as unknown as HomeStore}>
          <DepsSection />
        </HomeProvider>
      ),
      host,
    );
  }
  const row = (id: string) => host.querySelector<HTMLElement>(`[data-dep="${id}"]`)!;

  it("shows each state: an unknown percentage without a number and a pulsing bar", async () => {
    mount();
    await vi.waitFor(() => expect(row("ripgrep")).not.toBeNull());
    expect(row("ripgrep").querySelector(".tond-dep-state")!.textContent).toBe("下载中");
    expect(row("ripgrep").querySelector(".tond-dep-progress--pulse")).not.toBeNull();
    expect(row("ripgrep").querySelector<HTMLElement>(".tond-dep-message")!.title).toBe("fetching the index");
    expect(row("node").querySelector(".tond-dep-state")!.textContent).toBe("下载中 37%");
    expect(row("node").querySelector(".tond-dep-progress--pulse")).toBeNull();
    expect(row("git").textContent).toContain("checksum mismatch");
    expect(row("git").textContent).toContain("已尝试 2 次");
    expect(row("python").textContent).toContain("python");
    expect(row("python").textContent).not.toContain("已尝试");
  });

  it("a retry runs busy, then the row shows the engine's new state", async () => {
    mount();
    await vi.waitFor(() => expect(row("git")).not.toBeNull());
    engine.setFaults([{ method: "POST", path: "/agent/deps/git/retry", delayMs: 80, times: 1 }]);
    const button = row("git").querySelector<HTMLButtonElement>(".tond-dep-failure button")!;
    button.click();
    await vi.waitFor(() => expect(button.disabled).toBe(true));
    await vi.waitFor(() => expect(row("git").dataset.state).toBe("ready"));
  });

  it("an engine that cannot list them says so, and the retry reads again", async () => {
    engine.setFaults([{ method: "GET", path: "/agent/deps", status: 500, times: 1 }]);
    mount();
    await vi.waitFor(() => expect(host.textContent).toContain("无法读取依赖状态"));
    host.querySelector<HTMLButtonElement>(".tond-settings-error button")!.click();
    await vi.waitFor(() => expect(row("git")).not.toBeNull());
  });
});

describe("the exclusions this installation added, in the section", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  it("lists them with the dependencies, each with its way back", async () => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
    await fetch(`${engine.url}/__standin/engine-deps`, { method: "POST", body: JSON.stringify({ reset: true }) });
    const home = createRoot(() => createTestHomeStore(createFakeClock()));
    const offer = (await home.defender.offer("memory-runtime"))!;
    await home.defender.add("memory-runtime", offer, true);
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <HomeProvider value={home}>
          <DepsSection />
        </HomeProvider>
      ),
      host,
    );
    await vi.waitFor(() => expect(host.querySelector(".vask-defender-active code")?.textContent).toBe(offer.scope));
    expect(host.querySelector(".vask-defender-active")!.textContent).toContain("已添加的排除项");
    expect(host.querySelector(".vask-defender-revoke")).not.toBeNull();
  });
});
