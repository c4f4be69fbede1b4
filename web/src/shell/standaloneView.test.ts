import { afterEach, describe, expect, test } from "vitest";
import { STANDALONE_MAIN_VIEW_EVENT, holdStandaloneView } from "./standaloneView";

const seen: boolean[] = [];
const record = (e: Event) => seen.push((e as CustomEvent<{ standalone: boolean }>).detail.standalone);
window.addEventListener(STANDALONE_MAIN_VIEW_EVENT, record);
afterEach(() => void (seen.length = 0));

const microtasks = () => new Promise<void>((r) => queueMicrotask(r));

describe("standalone main view", () => {
  test("counted over all mounted frames and sent in a microtask", async () => {
    const first = holdStandaloneView();
    expect(seen).toEqual([]);
    await microtasks();
    expect(seen).toEqual([true]);

    const second = holdStandaloneView();
    first();
    first();
    await microtasks();
    expect(seen).toEqual([true]);
    second();
    await microtasks();
    expect(seen).toEqual([true, false]);
  });

  test("a page replacing another within one task sends nothing", async () => {
    const leaving = holdStandaloneView();
    await microtasks();
    seen.length = 0;
    leaving();
    const arriving = holdStandaloneView();
    await microtasks();
    expect(seen).toEqual([]);
    arriving();
    await microtasks();
    expect(seen).toEqual([false]);
  });
});
