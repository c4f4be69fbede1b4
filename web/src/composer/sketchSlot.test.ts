import { describe, expect, it } from "vitest";
import type { PromptAttachment } from "../services/agent/attachments";
import { createFakeClock } from "../test-support/fakeClock";
import { type ComposerStoreDeps, createComposerStore } from "./composerStore";

// The pending-sketch slot between the sketchpad and whichever composer is on screen. The slot
// touches none of the store's services, so they are left out.
const store = () =>
  createComposerStore({
    clock: createFakeClock(),
    storage: { readText: () => undefined, writeText: () => undefined, removeKey: () => undefined },
  } as unknown as ComposerStoreDeps);
const sketch = (name: string): PromptAttachment => ({
  mime: "image/png",
  name,
  url: "data:image/png;base64,AA",
  size: 1,
});

describe("the pending-sketch slot", () => {
  it("goes to the newest mounted composer, then back to the one beneath once it leaves", () => {
    const composer = store();
    const home: string[] = [];
    const session: string[] = [];
    composer.acceptSketches((s) => (home.push(s.name), true));
    const leave = composer.acceptSketches((s) => (session.push(s.name), true));
    expect(composer.offerSketch(sketch("画板 1.png"))).toBe(true);
    leave();
    expect(composer.offerSketch(sketch("画板 2.png"))).toBe(true);
    expect([home, session]).toEqual([["画板 2.png"], ["画板 1.png"]]);
  });

  it("holds a sketch until a composer mounts, and passes on a full composer's refusal", () => {
    const composer = store();
    expect(composer.offerSketch(sketch("画板 1.png"))).toBe(true);
    const taken: string[] = [];
    composer.acceptSketches((s) => (taken.push(s.name), false));
    expect(taken).toEqual(["画板 1.png"]);
    expect(composer.offerSketch(sketch("画板 2.png"))).toBe(false);
  });

  it("tells whether the model behind the composer a sketch would go to sees images", () => {
    const composer = store();
    expect(composer.sketchSeenByModel()).toBe(true);
    composer.acceptSketches(
      () => true,
      () => true,
    );
    const leave = composer.acceptSketches(
      () => true,
      () => false,
    );
    expect(composer.sketchSeenByModel()).toBe(false);
    leave();
    expect(composer.sketchSeenByModel()).toBe(true);
  });
});
