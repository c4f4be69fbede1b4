import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import { actionsHarness, httpError } from "../../test-support/sessionActionsHarness";
import { scriptedClient, sessionHarness } from "../../test-support/sessionHarness";
import type { SessionDockProps } from "./SessionDock";
import type { DockPanelRequest } from "./sessionDockStore";
import { SessionDock } from "./SessionDock";

// The dock's chips and its one open panel, on a real session store fed the engine's events.

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const zh = TEXT_TABLES.zh;

function mount(props: SessionDockProps) {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <SessionDock {...props} />, host);
  const chip = (kind: string) => host.querySelector<HTMLButtonElement>(`[data-dock="${kind}"]`);
  const button = (text: string) =>
    [...host.querySelectorAll<HTMLButtonElement>(".vask-dock-panel button")].find((b) => b.textContent === text);
  return { host, chip, button };
}

const todoEvent = (todos: unknown[]) => ({ type: "todo.updated", sessionId: "s1", data: { todos } });

describe("the session dock", () => {
  it("shows chips only with content, one panel at a time, closed by Escape, a click outside or its content going", () => {
    const { store } = sessionHarness(scriptedClient().client);
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(() => <SessionDock store={store} />, host);
    expect(host.querySelectorAll(".vask-dock-chip")).toHaveLength(0);

    store.applyEvent(
      todoEvent([
        { content: "a", status: "completed" },
        { content: "b", status: "pending" },
      ]),
    );
    const chip = host.querySelector<HTMLButtonElement>(".vask-dock-chip")!;
    expect(chip.textContent).toBe("1/2");
    expect(chip.hasAttribute("data-complete")).toBe(false);

    chip.click();
    expect(host.querySelectorAll(".vask-dock-panel li")).toHaveLength(2);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(host.querySelector(".vask-dock-panel")).toBeNull();

    chip.click();
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(host.querySelector(".vask-dock-panel")).toBeNull();

    chip.click();
    store.applyEvent(todoEvent([]));
    expect(host.querySelector(".vask-dock-panel")).toBeNull();
    expect(host.querySelectorAll(".vask-dock-chip")).toHaveLength(0);
    // the content coming back does not reopen a panel the user did not ask for again
    store.applyEvent(todoEvent([{ content: "c", status: "completed" }]));
    expect(host.querySelector(".vask-dock-panel")).toBeNull();
    expect(host.querySelector(".vask-dock-chip")!.hasAttribute("data-complete")).toBe(true);
  });

  it("counts held and engine-queued prompts; the queue panel removes a held one on the second click and drains the follow-ups", async () => {
    const h = actionsHarness({
      prompt: () => Promise.reject(httpError(409)),
      drainQueuedMessages: () => ({ stopEpisode: null }),
    });
    const { host, chip, button } = mount({ store: h.store, actions: h.actions });
    await h.actions.sendPrompt({ text: "later please" });
    h.store.applyEvent({ type: "queue.updated", sessionId: "s1", data: { steering: 1, followUp: 1 } });
    expect(chip("queue")!.textContent).toBe("3");

    chip("queue")!.click();
    const remove = host.querySelector<HTMLButtonElement>(".vask-queue-remove")!;
    remove.click();
    expect(remove.textContent).toBe(zh["session.queue.removeConfirm"]);
    expect(h.actions.held()).toHaveLength(1);
    remove.click();
    expect(h.actions.held()).toHaveLength(0);
    expect(chip("queue")!.textContent).toBe("2");

    button(zh["session.queue.drainNow"])!.click();
    expect(h.calls.map((c) => c.op)).toContain("drainQueuedMessages");
  });

  it("shows the loop's label, and its panel pauses, resumes and ends the loop", async () => {
    const h = actionsHarness();
    const { chip, button } = mount({ store: h.store, actions: h.actions });
    expect(chip("loop")).toBeNull();
    h.actions.loopCommand("3 again");
    await h.settle();
    expect(chip("loop")!.textContent).toBe("第 1/3 轮");

    chip("loop")!.click();
    button(zh["loop.panel.pause"])!.click();
    expect(chip("loop")!.textContent).toBe(zh["loop.paused"]);
    button(zh["loop.panel.resume"])!.click();
    expect(h.actions.loop().phase).toBe("running");
    button(zh["loop.panel.close"])!.click();
    expect(chip("loop")).toBeNull();
  });

  it("toggles a task from its panel and shows the workspace's version control", async () => {
    const h = actionsHarness({ setTodos: (_id: string, todos: unknown[]) => ({ todos }) });
    const vcs = () => [{ type: "git", repoName: "demo", repoRoot: "/w/demo", branch: "main" }];
    const { host, chip } = mount({ store: h.store, actions: h.actions, vcs });
    expect(host.querySelector(".vask-vcs-chip")!.textContent).toBe("demo main");
    h.store.applyEvent(todoEvent([{ content: "a", status: "pending" }]));
    chip("todo")!.click();
    host.querySelector<HTMLInputElement>(".vask-dock-panel input")!.click();
    await h.settle();
    expect(h.calls.find((c) => c.op === "setTodos")!.args[1]).toEqual([{ content: "a", status: "completed" }]);
    expect(chip("todo")!.textContent).toBe("1/1");
  });

  it("opens the subagent panel when asked for its own session, but not for a request older than the dock", () => {
    const { store } = sessionHarness(scriptedClient().client);
    const [request, setRequest] = createSignal<DockPanelRequest | null>({ sessionId: "s1", panel: "agents" });
    store.applyEvent({ type: "subagent.start", sessionId: "s1", data: { subagentId: "sa1", task: "read the logs" } });
    const { host } = mount({ store, panelRequest: request });
    expect(host.querySelector(".vask-dock-panel")).toBeNull();
    setRequest({ sessionId: "other", panel: "agents" });
    expect(host.querySelector(".vask-dock-panel")).toBeNull();
    setRequest({ sessionId: "s1", panel: "agents" });
    expect(host.querySelector(".vask-dock-panel")!.textContent).toBe("read the logs");
  });
});
