import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n";
import { ReceptionPanel } from "./ReceptionPanel";
import type { ReceptionViewDeps } from "./receptionView";

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  setLanguage("en", { putSetting: async () => ({}) });
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const at = (h: number, m: number) => new Date(2026, 11, 17, h, m).getTime();

function harness() {
  const answers: Array<{ resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];
  let revision = 1;
  const friendListeners = new Set<() => void>();
  const ownerListeners = new Set<() => void>();
  const deps: ReceptionViewDeps = {
    sessionId: "friend-42",
    view: vi.fn(() => new Promise((resolve, reject) => answers.push({ resolve, reject }))),
    ownerRevision: () => revision,
    onOwnerChange: (listener) => (ownerListeners.add(listener), () => ownerListeners.delete(listener)),
    onFriendChange: (listener) => (friendListeners.add(listener), () => friendListeners.delete(listener)),
  };
  dispose = render(() => <ReceptionPanel deps={deps} />, host);
  return {
    deps,
    answers,
    friendChange: () => friendListeners.forEach((listener) => listener()),
    ownerChange: () => {
      revision++;
      ownerListeners.forEach((listener) => listener());
    },
    listening: () => friendListeners.size + ownerListeners.size,
  };
}

const ANSWER = {
  items: [
    { phase: "received", createdAt: at(9, 5), text: "Can you check the build?" },
    { phase: "completed", createdAt: new Date(at(9, 7)).toISOString(), text: null },
    { phase: "mystery", createdAt: at(9, 8), text: "later" },
  ],
  jobs: [{ state: "answering" }],
};

describe("the reception panel of a friend session", () => {
  it("shows the session's jobs and receipts with their phases and times", async () => {
    const { deps, answers } = harness();
    expect(deps.view).toHaveBeenCalledWith({ sessionId: "friend-42" });
    answers[0].resolve(ANSWER);
    await flush();
    const panel = host.querySelector("[aria-label='Friend requests and receipts']")!;
    expect(panel.querySelector("h2")!.textContent).toBe("AI Friends · Text reception");
    expect(panel.querySelector(".friend-reception-job")!.textContent).toBe("Answering");
    const rows = [...panel.querySelectorAll(".friend-reception-item")].map((row) =>
      [...row.children].map((cell) => cell.textContent),
    );
    expect(rows).toEqual([
      ["Waiting", "09:05", "Can you check the build?"],
      ["Answered", "09:07", "Content retention period ended"],
      ["Message", "09:08", "later"],
    ]);
  });

  it("loads once more, not once per change, when changes arrive during a load", async () => {
    const { deps, answers, friendChange } = harness();
    friendChange();
    friendChange();
    friendChange();
    expect(deps.view).toHaveBeenCalledTimes(1);
    answers[0].resolve({ items: [], jobs: [] });
    await flush();
    expect(deps.view).toHaveBeenCalledTimes(2);
    answers[1].resolve(ANSWER);
    await flush();
    expect(deps.view).toHaveBeenCalledTimes(2);
    expect(host.querySelectorAll(".friend-reception-item")).toHaveLength(3);
  });

  it("empties on an owner change and drops the answer meant for the previous owner", async () => {
    const { deps, answers, ownerChange } = harness();
    answers[0].resolve(ANSWER);
    await flush();
    expect(host.querySelectorAll(".friend-reception-item")).toHaveLength(3);

    ownerChange();
    expect(host.querySelectorAll(".friend-reception-item")).toHaveLength(0);
    expect(deps.view).toHaveBeenCalledTimes(2);
    ownerChange();
    answers[1].resolve(ANSWER);
    await flush();
    expect(host.querySelectorAll(".friend-reception-item")).toHaveLength(0);
    expect(deps.view).toHaveBeenCalledTimes(3);
    answers[2].resolve({ items: [{ phase: "request", createdAt: at(10, 0), text: "new owner's" }], jobs: [] });
    await flush();
    expect(host.querySelector(".friend-reception-text")!.textContent).toBe("new owner's");
  });

  it("offers a retry after a failed load, and stops listening when closed", async () => {
    const { deps, answers, listening } = harness();
    answers[0].reject(new Error("offline"));
    await flush();
    const retry = host.querySelector<HTMLButtonElement>(".friend-reception-retry")!;
    expect(retry.textContent).toBe("Unable to load. Retry");
    retry.click();
    expect(deps.view).toHaveBeenCalledTimes(2);
    answers[1].resolve(ANSWER);
    await flush();
    expect(host.querySelector(".friend-reception-retry")).toBeNull();
    expect(listening()).toBe(2);
    dispose!();
    dispose = undefined;
    expect(listening()).toBe(0);
  });
});
