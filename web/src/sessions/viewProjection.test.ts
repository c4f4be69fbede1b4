import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type ViewFrame, applyViewFrame, createViewState } from "./viewProjection";

// Streamed text through the view's delta frames: however the engine splits it, repeats pieces or
// resends text already shown, the view ends with the text; a resend that disagrees with what is
// shown asks for a resync and leaves the text as it was.

const frame = (kind: string, revision: number, fields: Record<string, unknown>): ViewFrame =>
  ({ version: 1, boot: "b", epoch: "e", revision, kind, ...fields }) as ViewFrame;

function streamingView() {
  const state = createViewState();
  const message = { id: "m", role: "assistant", createdAt: 1, parts: [{ id: "t", kind: "text", text: "" }] };
  applyViewFrame(state, frame("snapshot", 1, { items: [{ message, contentVersion: 0, ordinal: 1, streaming: true }] }));
  return state;
}

const shownText = (state: ReturnType<typeof createViewState>) =>
  state.items.get("m")!.message.parts.find((p) => p.id === "t")?.text ?? "";

/** Pieces of `text`: each starts at or before the end of the ones before it (overlaps), some sent twice. */
const deltaPlan = fc
  .string({ minLength: 1, maxLength: 60, unit: fc.constantFrom("a", "b", "字", "😀", " ", "\n") })
  .chain((text) =>
    fc
      .array(fc.record({ back: fc.nat(8), length: fc.integer({ min: 1, max: 12 }), repeat: fc.boolean() }), {
        minLength: 1,
        maxLength: 40,
      })
      .map((steps) => ({ text, steps })),
  );

describe("delta frames", () => {
  it("any split into deltas, with repeats and overlaps, yields the text", () => {
    fc.assert(
      fc.property(deltaPlan, ({ text, steps }) => {
        const state = streamingView();
        let end = 0;
        let version = 0;
        const send = (offset: number, delta: string, contentVersion: number) =>
          applyViewFrame(
            state,
            frame("delta", 1, { messageId: "m", partId: "t", partType: "text", offset, delta, contentVersion }),
          );
        for (const step of steps) {
          if (end >= text.length) break;
          const offset = Math.max(0, end - step.back);
          const next = Math.min(text.length, Math.max(end + 1, offset + step.length));
          const piece = text.slice(offset, next);
          version += 1;
          send(offset, piece, version);
          if (step.repeat) send(offset, piece, version);
          end = next;
        }
        if (end < text.length) send(end, text.slice(end), ++version);
        expect(shownText(state)).toBe(text);
        expect(state.needsSync).toBe(false);
      }),
    );
  });

  it("a resend that disagrees with the shown text asks for a resync and corrupts nothing", () => {
    fc.assert(
      fc.property(
        fc.string({ minLength: 2, maxLength: 40 }),
        fc.nat(),
        fc.string({ minLength: 1, maxLength: 5 }),
        (shown, at, tail) => {
          const state = streamingView();
          applyViewFrame(
            state,
            frame("delta", 1, { messageId: "m", partId: "t", offset: 0, delta: shown, contentVersion: 1 }),
          );
          const offset = at % shown.length;
          const wrong = shown[offset] === "#" ? "$" : "#";
          const resend = wrong + shown.slice(offset + 1) + tail;
          const outcome = applyViewFrame(
            state,
            frame("delta", 1, { messageId: "m", partId: "t", offset, delta: resend, contentVersion: 2 }),
          );
          expect(outcome.kind).toBe("sync");
          expect(state.needsSync).toBe(true);
          expect(shownText(state)).toBe(shown);
        },
      ),
    );
  });
});
