import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { activityText } from "./activityTexts";
import { createFakeClock } from "../../test-support/fakeClock";
import { ActivityCard } from "./ActivityCard";
import { ActivityProvider, createActivityStore } from "./activityStore";
import { ledgerKey, readLedger, webLedgerStorage } from "./ledger";

let dispose: (() => void) | undefined;
beforeEach(() => localStorage.clear());
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function mount(append: (text: string) => boolean) {
  const store = createActivityStore({
    storage: webLedgerStorage,
    environment: () => ({ daemon: "http://127.0.0.1:1", engine: "http://127.0.0.1:2", account: "https://a.test" }),
    userId: () => "7",
    language: () => "zh",
    clock: createFakeClock(),
    sessions: {
      listSessions: async () => ({ sessions: [] }),
      questions: async () => ({}),
      permissions: async () => ({}),
      todos: async () => ({}),
      messages: async () => ({}),
    },
    recommendations: { auxConfig: async () => ({}), auxComplete: async () => ({}) },
    timers: { list: async () => [], runs: async () => [] },
    apps: { updates: () => [], published: async () => [] },
  });
  store.enter();
  const toasts: string[] = [];
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <ActivityProvider value={store}>
        <ActivityCard append={append} toast={(text) => toasts.push(text)} />
      </ActivityProvider>
    ),
    host,
  );
  return { store, toasts, card: () => host.querySelector<HTMLButtonElement>('[data-kind="journey"]')! };
}

describe("the activity card", () => {
  it("warns and records nothing when the composer refuses the prompt, and moves on when it takes it", () => {
    let accept = false;
    const filled: string[] = [];
    const { store, toasts, card } = mount((text) => (filled.push(text), accept));
    expect(card().dataset.journey).toBe("ask-vask");
    card().click();
    expect(toasts).toEqual([activityText("home.activity.fillFailed")]);
    expect(readLedger(webLedgerStorage, ledgerKey(store.state().owner!)).clickedIds).toEqual([]);
    expect(card().dataset.journey).toBe("ask-vask");

    accept = true;
    card().click();
    expect(filled).toHaveLength(2);
    expect(card().dataset.journey).toBe("build-tasks");
    expect(toasts).toHaveLength(1);
  });
});
