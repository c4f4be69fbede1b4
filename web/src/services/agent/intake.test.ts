import { describe, expect, it, vi } from "vitest";
import type { PromptAttachment } from "./attachments";
import { type AttachmentIntakeCallbacks, createAttachmentIntake, readFileAsDataUrl } from "./intake";

const MiB = 1024 * 1024;
const file = (size: number, name: string, type = "") => new File([new Uint8Array(size)], name, { type });
const huge = (name: string) => ({ name, type: "", size: 500 * MiB + 1, slice: () => new Blob() }) as unknown as File;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** A composer: holds what is appended, and records every callback. */
function composer(overrides: Partial<AttachmentIntakeCallbacks> = {}, held = 0) {
  const state = {
    scope: "s1" as string,
    held,
    appended: [] as PromptAttachment[],
    pending: [] as number[],
    errors: [] as Array<[string, string?]>,
  };
  const upload = vi.fn(async (f: File) => ({
    mime: "application/octet-stream",
    name: f.name,
    size: f.size,
    url: "",
    stagingRef: "staging:x",
  }));
  const readImage = vi.fn(async (f: File) => `data:image/png;base64,${f.name}`);
  const callbacks: AttachmentIntakeCallbacks = {
    scope: () => state.scope,
    count: () => state.held + state.appended.length,
    append: (a) => state.appended.push(a),
    pending: (n) => state.pending.push(n),
    error: (e, f) => state.errors.push([(e as Error).message, f?.name]),
    upload,
    readImage,
    ...overrides,
  };
  return { state, upload, readImage, intake: createAttachmentIntake(callbacks) };
}

describe("attachment intake", () => {
  it("8 files with 1 held: 5 prepared one at a time, one attachment.full without a file", async () => {
    const { state, upload, intake } = composer({}, 1);
    const files = Array.from({ length: 8 }, (_, i) => file(10, `f${i}.txt`));
    await intake.add(files);
    expect(state.appended.map((a) => a.name)).toEqual(["f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt"]);
    expect(upload).toHaveBeenCalledTimes(5);
    expect(state.errors).toEqual([["attachment.full", undefined]]);
    expect(state.pending).toEqual([5, 4, 3, 2, 1, 0]);
    await intake.add([file(1, "late.txt")]);
    expect(state.errors).toEqual([
      ["attachment.full", undefined],
      ["attachment.full", undefined],
    ]);
  });

  it("counts files still in flight against the room of a second add", async () => {
    const gate = deferred<PromptAttachment>();
    const { state, intake } = composer({ upload: vi.fn(() => gate.promise) });
    const first = intake.add(Array.from({ length: 4 }, (_, i) => file(1, `a${i}`)));
    void intake.add(Array.from({ length: 4 }, (_, i) => file(1, `b${i}`)));
    expect(state.pending).toEqual([4, 6]);
    expect(state.errors).toEqual([["attachment.full", undefined]]);
    gate.resolve({ mime: "x", name: "n", size: 1, url: "" });
    await first;
  });

  it("small images are embedded, everything else (an empty image included) is uploaded, oversize is refused", async () => {
    const { state, upload, readImage, intake } = composer();
    await intake.add([
      file(1, "dot.png"),
      file(0, "empty.png"),
      file(8 * MiB + 1, "big.webp"),
      file(5, "a.txt"),
      huge("huge.iso"),
    ]);
    expect(readImage.mock.calls.map(([f]) => f.name)).toEqual(["dot.png"]);
    expect(upload.mock.calls.map(([f]) => f.name)).toEqual(["empty.png", "big.webp", "a.txt"]);
    expect(state.appended[0]).toEqual({
      mime: "image/png",
      name: "dot.png",
      size: 1,
      url: "data:image/png;base64,dot.png",
    });
    expect(state.errors).toEqual([["attachment.too_large", "huge.iso"]]);
  });

  it("a scope change mid-batch drops the rest of the batch: nothing appended, nothing reported", async () => {
    const gates = [deferred<PromptAttachment>(), deferred<PromptAttachment>()];
    const upload = vi.fn((_f: File) => gates[upload.mock.calls.length - 1].promise);
    const { state, intake } = composer({ upload });
    const done = intake.add([file(1, "a"), file(1, "b"), file(1, "c")]);
    await vi.waitFor(() => expect(upload).toHaveBeenCalledTimes(1));
    gates[0].resolve({ mime: "x", name: "a", size: 1, url: "" });
    await vi.waitFor(() => expect(upload).toHaveBeenCalledTimes(2));
    state.scope = "s2";
    gates[1].reject(new Error("attachment.invalid_ack"));
    await done;
    expect(state.appended.map((a) => a.name)).toEqual(["a"]);
    expect(state.errors).toEqual([]);
    expect(upload).toHaveBeenCalledTimes(2);
  });

  it("cancel aborts the running file, reports 0, and the next add starts fresh", async () => {
    let seen: AbortSignal | undefined;
    const upload = vi.fn(
      (_f: File, signal: AbortSignal) =>
        new Promise<PromptAttachment>((_resolve, reject) => {
          seen = signal;
          signal.addEventListener("abort", () => reject(new Error("attachment.cancelled")));
        }),
    );
    const { state, intake } = composer({ upload });
    const done = intake.add([file(1, "a"), file(1, "b")]);
    await vi.waitFor(() => expect(upload).toHaveBeenCalledTimes(1));
    intake.cancel();
    await done;
    expect(seen?.aborted).toBe(true);
    expect(state.pending).toEqual([2, 0]);
    expect(state.errors).toEqual([]);
    expect(upload).toHaveBeenCalledTimes(1);

    upload.mockImplementation(async (f: File) => ({ mime: "x", name: f.name, size: 1, url: "" }));
    await intake.add([file(1, "c")]);
    expect(state.appended.map((a) => a.name)).toEqual(["c"]);
    expect(state.pending).toEqual([2, 0, 1, 0]);
  });

  it("once disposed it takes nothing and reports nothing", async () => {
    const gate = deferred<PromptAttachment>();
    const { state, intake } = composer({ upload: vi.fn(() => gate.promise) });
    const done = intake.add([file(1, "a")]);
    intake.dispose();
    gate.resolve({ mime: "x", name: "a", size: 1, url: "" });
    await done;
    await intake.add([file(1, "b")]);
    expect(state.appended).toEqual([]);
    expect(state.pending).toEqual([1]);
  });

  it("reads an image as a data URL, and gives the attachment codes on abort", async () => {
    const url = await readFileAsDataUrl(file(3, "a.png", "image/png"), new AbortController().signal);
    expect(url).toMatch(/^data:image\/png;base64,/);
    const aborted = new AbortController();
    aborted.abort();
    await expect(readFileAsDataUrl(file(3, "a.png"), aborted.signal)).rejects.toThrow("attachment.cancelled");
  });
});
