import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { scriptedClient, sessionHarness } from "../../test-support/sessionHarness";
import { SessionDock } from "./SessionDock";

// The dock's chips and its one open panel, on a real session store fed the engine's events.

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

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
});
