import { describe, expect, it } from "vitest";
import { createRoot } from "solid-js";
import { createNarration } from "./narration";

function deferred() {
  let resolve!: (text: string) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<string>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

describe("narration transcript", () => {
  it("opens loading, shows the digest, closes, and on reopening a failure shows as failed", async () => {
    const loads = [deferred(), deferred()];
    let calls = 0;
    const narration = createRoot(() => createNarration(() => loads[calls++].promise));

    const first = narration.toggle();
    expect(narration.state()).toEqual({ kind: "loading" });
    loads[0].resolve("短稿");
    await first;
    expect(narration.state()).toEqual({ kind: "shown", text: "短稿" });

    await narration.toggle();
    expect(narration.open()).toBe(false);

    const second = narration.toggle();
    loads[1].reject(new Error("ttsDigest 空稿或超时"));
    await second;
    expect(narration.state()).toEqual({ kind: "failed" });
    expect(calls).toBe(2);
  });

  it("drops a digest that arrives after the panel was closed", async () => {
    const load = deferred();
    const narration = createRoot(() => createNarration(() => load.promise));
    const opening = narration.toggle();
    await narration.toggle();
    load.resolve("迟到的稿");
    await opening;
    expect(narration.state()).toEqual({ kind: "closed" });
  });
});
