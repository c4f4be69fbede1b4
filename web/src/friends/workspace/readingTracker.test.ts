import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { createReadingTracker } from "./readingTracker";
import type { LoadMode, ReadingPosition } from "./types";

// A scroll area 300 px high over ten 100 px messages, its rectangles computed from scrollTop the way
// a layout engine would (happy-dom lays nothing out).
function fixture(options: { newer?: number | null; messages?: number } = {}) {
  const scroller = document.createElement("div");
  const count = options.messages ?? 10;
  Object.defineProperty(scroller, "clientHeight", { value: 300 });
  Object.defineProperty(scroller, "scrollHeight", { get: () => count * 100 });
  let top = 0;
  Object.defineProperty(scroller, "scrollTop", {
    get: () => top,
    set: (value: number) => (top = Math.max(0, Math.min(value, count * 100 - 300))),
  });
  scroller.getBoundingClientRect = () => new DOMRect(0, 0, 400, 300);
  for (let i = 0; i < count; i++) {
    const m = document.createElement("div");
    m.dataset.friendMessage = `request:r${i}`;
    m.dataset.friendSeq = String(100 + i);
    m.getBoundingClientRect = () => new DOMRect(0, i * 100 - top, 400, 100);
    scroller.append(m);
  }
  const clock = createFakeClock(0);
  const frames: Array<() => void> = [];
  let position: ReadingPosition = { atBottom: true, key: "", seq: 0, offset: 0 };
  const saved: ReadingPosition[] = [];
  const loads: LoadMode[] = [];
  const tracker = createReadingTracker({
    clock,
    frame: (callback) => void frames.push(callback),
    position: () => position,
    setPosition: (next) => (position = next),
    savePosition: () => void saved.push(position),
    newerCursor: () => options.newer ?? null,
    loadHistory: async (mode) => void loads.push(mode),
  });
  const scrollTo = (value: number) => {
    scroller.scrollTop = value;
    scroller.dispatchEvent(new Event("scroll"));
  };
  const nextFrame = () => frames.splice(0).forEach((run) => run());
  return {
    scroller,
    tracker,
    clock,
    scrollTo,
    nextFrame,
    saved,
    loads,
    position: () => position,
    setStored: (p: ReadingPosition) => (position = p),
  };
}

describe("reading tracker", () => {
  it("takes the first message reaching below the top edge as the anchor, with its offset", () => {
    const f = fixture();
    f.tracker.attach(f.scroller);
    f.nextFrame();
    f.nextFrame();
    f.scrollTo(250);
    expect(f.position()).toEqual({ atBottom: false, key: "request:r2", seq: 102, offset: -50 });
    // A message whose bottom is only 1 px below the edge does not count.
    f.scrollTo(299);
    expect(f.position().key).toBe("request:r3");
  });

  it.each<[string, number, number | null, boolean]>([
    ["60 px from the end", 640, null, true],
    ["61 px from the end", 639, null, false],
    ["at the end with a newer page to load", 700, 109, false],
  ])("counts %s as the bottom: %s", (_name, top, newer, bottom) => {
    const f = fixture({ newer });
    f.tracker.attach(f.scroller);
    f.nextFrame();
    f.nextFrame();
    f.scrollTo(top);
    expect(f.position().atBottom).toBe(bottom);
  });

  it("saves 120 ms after the last scroll and loads newer messages near the end", async () => {
    const f = fixture({ newer: 109 });
    f.tracker.attach(f.scroller);
    f.nextFrame();
    f.nextFrame();
    f.scrollTo(100);
    await f.clock.advance(119);
    f.scrollTo(200);
    await f.clock.advance(119);
    expect(f.saved).toHaveLength(0);
    await f.clock.advance(1);
    expect(f.saved).toEqual([{ atBottom: false, key: "request:r2", seq: 102, offset: 0 }]);
    expect(f.loads).toEqual([]);
    f.scrollTo(601);
    expect(f.loads).toEqual(["newer"]);
    // The page going away (a reload) does not wait for the 120 ms.
    f.scrollTo(300);
    window.dispatchEvent(new Event("pagehide"));
    expect(f.saved.at(-1)).toEqual({ atBottom: false, key: "request:r3", seq: 103, offset: 0 });
  });

  it("brings the anchored message back to its offset, ignoring the scrolling that causes", () => {
    const f = fixture();
    f.setStored({ atBottom: false, key: "request:r5", seq: 105, offset: 20 });
    f.tracker.attach(f.scroller);
    f.nextFrame();
    expect(f.scroller.scrollTop).toBe(480);
    f.scroller.dispatchEvent(new Event("scroll"));
    expect(f.position()).toEqual({ atBottom: false, key: "request:r5", seq: 105, offset: 20 });
    // The reader scrolling before that frame ends is the reader, not the restore.
    f.scrollTo(250);
    expect(f.position()).toEqual({ atBottom: false, key: "request:r2", seq: 102, offset: -50 });
    f.nextFrame();
    // A key whose seq changed still finds its message.
    f.setStored({ atBottom: false, key: "request:r7", seq: 999, offset: 0 });
    f.tracker.restore();
    f.nextFrame();
    expect(f.scroller.scrollTop).toBe(700);
    f.setStored({ atBottom: true, key: "", seq: 0, offset: 0 });
    f.tracker.restore();
    f.nextFrame();
    expect(f.scroller.scrollTop).toBe(700);
  });

  it("keeps the last position while hidden or without messages, and saves on detaching", () => {
    const f = fixture();
    const detach = f.tracker.attach(f.scroller);
    f.nextFrame();
    f.nextFrame();
    f.scrollTo(250);
    const kept = f.position();
    f.tracker.setHidden(true);
    f.scrollTo(500);
    expect(f.position()).toEqual(kept);
    detach();
    expect(f.saved.at(-1)).toEqual(kept);

    const empty = fixture({ messages: 0 });
    empty.tracker.attach(empty.scroller);
    empty.nextFrame();
    empty.nextFrame();
    const up = { atBottom: false, key: "request:r1", seq: 101, offset: 4 };
    empty.setStored(up);
    empty.scrollTo(0);
    expect(empty.position()).toEqual(up);
  });
});
