import { createRoot, createSignal } from "solid-js";
import { render } from "solid-js/web";
import { describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n";
import { useFileDrop } from "./FileComposerBar";
import { type FileComposerDeps, createFileComposer } from "./fileComposer";
import { FileComposerProvider } from "./friendFiles";
import { FriendServiceError } from "../services/friends/serviceError";
import type { UploadResult } from "./uploadFile";

interface Pending {
  file: File;
  signal: AbortSignal;
  progress(phase: "hashing" | "uploading", fraction: number): void;
  finish(): void;
  fail(error: unknown): void;
}

function setup(over: Partial<FileComposerDeps> = {}) {
  setLanguage("en", { putSetting: async () => ({}) });
  const uploads: Pending[] = [];
  let revision = 1;
  const listeners = new Set<() => void>();
  const [conversation, setConversation] = createSignal<string | null>("person:11");
  let keys = 0;
  const deps: FileComposerDeps = {
    conversation,
    allowed: () => true,
    reason: () => "not here",
    maxBytes: () => 1024 ** 3,
    openBrowserPicker: vi.fn(),
    inspect: vi.fn(async (path: string) => ({
      name: path.split("/").pop()!,
      kind: "file",
      mime: "application/octet-stream",
      size: 10,
    })),
    upload: (file, { signal, onProgress }) =>
      new Promise<UploadResult>((resolve, reject) => {
        uploads.push({
          file,
          signal,
          progress: onProgress,
          finish: () =>
            resolve({
              uploadId: `upload-${"a".repeat(64)}`,
              name: file.name,
              size: file.size,
              kind: "file",
              mime: "x/y",
            }),
          fail: reject,
        });
      }),
    owner: {
      revision: () => revision,
      onChange: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    newKey: () => `k${++keys}`,
    ...over,
  };
  const composer = createRoot(() => createFileComposer(deps));
  return {
    composer,
    deps,
    uploads,
    setConversation,
    switchOwner() {
      revision += 1;
      for (const listener of listeners) listener();
    },
  };
}

const files = (...names: string[]) => names.map((name) => new File(["x".repeat(5)], name));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("file composer", () => {
  it("refuses additions as a whole: not allowed, past eight files, or any file too large", async () => {
    const { composer } = setup();
    composer.add(files("1", "2", "3", "4", "5", "6"));
    composer.add(files("7", "8", "9"));
    expect(composer.error()).toBe("Up to 8 files per message");
    expect(composer.chosen()).toHaveLength(6);

    const large = setup({ maxBytes: () => 4 });
    large.composer.add(files("a.png"));
    expect(large.composer.error()).toBe("Maximum file size is 0 GiB");
    expect(large.composer.chosen()).toEqual([]);

    const closed = setup({ allowed: () => false });
    closed.composer.add(files("a.png"));
    await closed.composer.pick();
    expect(closed.composer.error()).toBe("not here");
    expect(closed.deps.openBrowserPicker).not.toHaveBeenCalled();
  });

  it("uploads one file at a time in the order added, each row following its own upload", async () => {
    const { composer, uploads } = setup();
    composer.add(files("a.png", "b.txt"));
    expect(composer.chosen().map((f) => [f.name, f.kind, f.state])).toEqual([
      ["a.png", "image", "hashing"],
      ["b.txt", "file", "hashing"],
    ]);
    expect(composer.ready()).toBe(false);
    await settle();
    composer.add(files("c.txt"));
    await settle();
    expect(uploads.map((u) => u.file.name)).toEqual(["a.png"]);
    uploads[0].progress("uploading", 0.5);
    expect(composer.chosen()[0]).toMatchObject({ state: "uploading", progress: 0.5 });
    uploads[0].finish();
    await settle();
    expect(uploads.map((u) => u.file.name)).toEqual(["a.png", "b.txt"]);
    expect(composer.chosen()[0]).toMatchObject({ state: "ready", progress: 1, uploadId: `upload-${"a".repeat(64)}` });
    uploads[1].fail(new FriendServiceError("friend_attachment_source_changed", 409));
    await settle();
    expect(composer.chosen()[1]).toMatchObject({ state: "failed", error: "The file changed. Select it again" });
    expect(uploads.map((u) => u.file.name)).toEqual(["a.png", "b.txt", "c.txt"]);
  });

  it("stops work when a file is removed, the owner changes or the workspace closes", async () => {
    const { composer, uploads, switchOwner } = setup();
    composer.add(files("a", "b", "c"));
    await settle();
    composer.remove("k1");
    expect(uploads[0].signal.aborted).toBe(true);
    expect(composer.chosen().map((f) => f.key)).toEqual(["k2", "k3"]);
    uploads[0].fail(new FriendServiceError("friend_attachment_cancelled", 409));
    await settle();
    expect(uploads[1].file.name).toBe("b");

    composer.close();
    expect(uploads[1].signal.aborted).toBe(true);
    expect(composer.chosen().map((f) => [f.state, f.error])).toEqual([
      ["failed", "File action failed. Please retry"],
      ["failed", "File action failed. Please retry"],
    ]);

    const other = setup();
    other.composer.add(files("a"));
    await settle();
    other.switchOwner();
    expect(other.uploads[0].signal.aborted).toBe(true);
    other.uploads[0].finish();
    await settle();
    expect(other.composer.chosen()[0].state).toBe("hashing"); // a previous owner's result is dropped
    switchOwner();
  });

  it("takes a file from the shell's dialog by path, checked by the daemon's inspection", async () => {
    const pickNative = vi.fn(async () => "/home/u/movie.mp4");
    const { composer, deps } = setup({ pickNative });
    await composer.pick(true);
    expect(pickNative).toHaveBeenCalledWith({
      title: "Choose file",
      filters: [
        { name: "Images / Video", extensions: ["png", "jpg", "jpeg", "gif", "webp", "avif", "mp4", "webm", "mov"] },
      ],
    });
    expect(deps.inspect).toHaveBeenCalledWith("/home/u/movie.mp4");
    expect(composer.chosen()).toEqual([
      {
        key: "k1",
        name: "movie.mp4",
        kind: "file",
        mime: "application/octet-stream",
        size: 10,
        path: "/home/u/movie.mp4",
        state: "ready",
        progress: 1,
      },
    ]);
    expect(composer.ready()).toBe(true);

    const small = setup({ pickNative, maxBytes: () => 5 });
    await small.composer.pick();
    expect(small.composer.error()).toBe("Maximum file size is 0 GiB");

    const browser = setup();
    await browser.composer.pick(true);
    expect(browser.deps.openBrowserPicker).toHaveBeenCalledWith(
      "image/png,image/jpeg,image/gif,image/webp,image/avif,video/mp4,video/webm,video/quicktime",
    );
  });

  it("keeps each conversation's files apart", () => {
    const { composer, setConversation } = setup();
    composer.add(files("a"));
    setConversation("person:12");
    expect(composer.chosen()).toEqual([]);
    setConversation("person:11");
    expect(composer.chosen()).toHaveLength(1);
  });
});

describe("dropping and pasting files", () => {
  it("takes files from a drop or a paste and leaves a paste of text to the text box", () => {
    const { composer } = setup();
    const pane = document.createElement("div");
    document.body.append(pane);
    const dispose = render(
      () => (
        <FileComposerProvider value={composer}>
          <Drop target={pane} />
        </FileComposerProvider>
      ),
      document.createElement("div"),
    );
    const withFiles = (...names: string[]) => {
      const data = new DataTransfer();
      for (const name of names) data.items.add(new File(["x"], name));
      return data;
    };
    const text = new DataTransfer();
    text.setData("text/plain", "hello");
    const textPaste = new ClipboardEvent("paste", { clipboardData: text, cancelable: true, bubbles: true });
    pane.dispatchEvent(textPaste);
    expect(textPaste.defaultPrevented).toBe(false);
    expect(composer.chosen()).toEqual([]);

    const filePaste = new ClipboardEvent("paste", {
      clipboardData: withFiles("shot.png"),
      cancelable: true,
      bubbles: true,
    });
    pane.dispatchEvent(filePaste);
    expect(filePaste.defaultPrevented).toBe(true);
    // happy-dom's DragEvent drops `dataTransfer` from its init, so the drop carries it by hand.
    const drop = new Event("drop", { cancelable: true, bubbles: true });
    Object.defineProperty(drop, "dataTransfer", { value: withFiles("a.txt", "b.txt") });
    pane.dispatchEvent(drop);
    expect(composer.chosen().map((file) => file.name)).toEqual(["shot.png", "a.txt", "b.txt"]);
    dispose();
    pane.remove();
  });
});

function Drop(props: { target: HTMLElement }) {
  useFileDrop(() => props.target);
  return null;
}
