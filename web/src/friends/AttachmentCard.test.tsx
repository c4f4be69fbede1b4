import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n";
import { createFakeClock } from "../test-support/fakeClock";
import { AttachmentCard } from "./AttachmentCard";
import { type AttachmentRef, type FriendFilesDeps, FriendFilesProvider, createFriendFiles } from "./friendFiles";
import { LocalStoragePanel } from "./LocalStoragePanel";

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  setLanguage("en", { putSetting: async () => ({}) });
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  dispose?.();
  host.remove();
  document.body.innerHTML = "";
});

function filesStore(over: Partial<FriendFilesDeps> = {}) {
  const deps: FriendFilesDeps = {
    clock: createFakeClock(),
    request: vi.fn(async (path: string) => (path === "files/local" ? { path: "/data/files/a.png" } : null)),
    content: vi.fn(async () => new Blob(["png"], { type: "image/png" })),
    reception: vi.fn(async () => null),
    reveal: vi.fn(async () => undefined),
    browserDownload: vi.fn(),
    daemonBaseUrl: () => "http://127.0.0.1:23478",
    daemonIsLoopback: () => true,
    owner: { revision: () => 1, onChange: () => () => undefined },
    saveTitle: () => "Save as",
    ...over,
  };
  return { deps, files: createFriendFiles(deps) };
}

const ref = (direction: "in" | "out", kind = "image", size = 1000): AttachmentRef => ({
  request: "5c0e1e52-8f7b-4e1a-9b0e-2f1d3c4b5a69",
  attachment: { id: "att-1", name: kind === "image" ? "a.png" : "clip.mp4", kind, size },
  direction,
});

function mount(store: ReturnType<typeof filesStore>, props: Parameters<typeof AttachmentCard>[0]) {
  dispose = render(
    () => (
      <FriendFilesProvider value={store.files}>
        <AttachmentCard {...props} />
      </FriendFilesProvider>
    ),
    host,
  );
}

const buttons = () => [...host.querySelectorAll("button")].map((b) => b.textContent);
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text)!;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("attachment card", () => {
  it.each<[string, "in" | "out", string, string | undefined, string, string[]]>([
    ["incoming, not yet fetched", "in", "person.text", "waiting", "Available to download", ["Download"]],
    ["incoming without a state", "in", "person.text", undefined, "Available to download", ["Download"]],
    ["incoming device reply", "in", "device.reply", "waiting", "Waiting for direct connection", []],
    ["incoming, arriving", "in", "agent.receipt", "receiving", "Receiving", ["Stop"]],
    ["incoming, here", "in", "person.text", "ready", "Downloaded", ["Show in folder", "Preview", "Save as"]],
    ["incoming, unknown state", "in", "person.text", "exploded", "Waiting for direct connection", []],
    [
      "outgoing, paused",
      "out",
      "person.text",
      "paused",
      "Paused",
      ["Retry", "Stop", "Show in folder", "Preview", "Save as"],
    ],
    ["outgoing, sending", "out", "person.text", "sending", "Sending", ["Stop", "Show in folder", "Preview", "Save as"]],
  ])("%s", (_name, direction, messageKind, state, label, actions) => {
    mount(filesStore(), {
      file: ref(direction),
      messageKind,
      transfer: state ? { state } : undefined,
      onChanged: () => {},
    });
    expect(host.querySelector(".friend-attachment-state")?.textContent).toBe(label);
    expect(buttons()).toEqual(actions);
  });

  it("shows a failure's own text and the progress of a transfer", () => {
    mount(filesStore(), {
      file: ref("out"),
      messageKind: "person.text",
      transfer: { state: "failed", error: "friend_attachment_source_missing" },
      onChanged: () => {},
    });
    expect(host.querySelector(".friend-attachment-state")?.textContent).toBe("The sender file is unavailable");
    dispose!();
    mount(filesStore(), {
      file: ref("in"),
      messageKind: "person.text",
      transfer: { state: "receiving", receivedBytes: 400 },
      onChanged: () => {},
    });
    const bar = host.querySelector("progress")!;
    expect([bar.getAttribute("value"), bar.getAttribute("max")]).toEqual(["400", "1000"]);
  });

  it("downloads, then refreshes the conversation", async () => {
    const store = filesStore();
    const onChanged = vi.fn();
    mount(store, { file: ref("in"), messageKind: "person.text", transfer: { state: "cancelled" }, onChanged });
    button("Download").click();
    await settle();
    expect(store.deps.request).toHaveBeenCalledWith("files/download", {
      request: ref("in").request,
      attachment: "att-1",
    });
    expect(onChanged).toHaveBeenCalledOnce();
  });

  it("offers no preview of a 20 MiB video and, without the shell, asks to save it first", async () => {
    const store = filesStore();
    mount(store, {
      file: ref("out", "video", 20 * 1024 * 1024),
      messageKind: "person.text",
      transfer: { state: "ready" },
      onChanged: () => {},
    });
    expect(buttons()).not.toContain("Preview");
    button("Save as").click();
    await settle();
    expect(host.querySelector(".friend-attachment-error")?.textContent).toBe("Save this large file to view it");
    expect(store.deps.content).not.toHaveBeenCalled();
  });

  it("saves through the shell's dialog and then reads as saved, locating the saved path", async () => {
    const saveDialog = vi.fn(async () => "/home/u/Downloads/a.png");
    const store = filesStore({ saveDialog });
    mount(store, { file: ref("in"), messageKind: "person.text", transfer: { state: "ready" }, onChanged: () => {} });
    button("Save as").click();
    await settle();
    expect(saveDialog).toHaveBeenCalledWith({ title: "Save as", defaultPath: "a.png" });
    expect(store.deps.request).toHaveBeenCalledWith("files/save", {
      request: ref("in").request,
      attachment: "att-1",
      path: "/home/u/Downloads/a.png",
      replace: true,
      direction: "in",
    });
    expect(host.querySelector(".friend-attachment-state")?.textContent).toBe("Saved");
    button("Show in folder").click();
    await settle();
    expect(store.deps.reveal).toHaveBeenCalledWith("/home/u/Downloads/a.png");
    expect(store.deps.request).not.toHaveBeenCalledWith("files/local", expect.anything());
  });

  it("locates only through a loopback daemon, asking it for the file's local path", async () => {
    const store = filesStore();
    mount(store, { file: ref("out"), messageKind: "person.text", transfer: { state: "sending" }, onChanged: () => {} });
    button("Show in folder").click();
    await settle();
    expect(store.deps.request).toHaveBeenCalledWith("files/local", {
      request: ref("out").request,
      attachment: "att-1",
      direction: "out",
    });
    expect(store.deps.reveal).toHaveBeenCalledWith("/data/files/a.png");
    dispose!();
    mount(filesStore({ daemonIsLoopback: () => false }), {
      file: ref("out"),
      messageKind: "person.text",
      transfer: { state: "ready" },
      onChanged: () => {},
    });
    expect(buttons()).not.toContain("Show in folder");
  });

  it("previews over the page, closes on Escape with focus returned, and closes with a hint when the image fails", async () => {
    URL.createObjectURL = vi.fn(() => "blob:preview");
    URL.revokeObjectURL = vi.fn();
    mount(filesStore(), {
      file: ref("in"),
      messageKind: "person.text",
      transfer: { state: "ready" },
      onChanged: () => {},
    });
    const opener = button("Preview");
    opener.focus();
    opener.click();
    await settle();
    const image = document.querySelector(".friend-preview img") as HTMLImageElement;
    expect(image.getAttribute("src")).toBe("blob:preview");
    expect(document.activeElement?.textContent).toBe("Close");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(document.querySelector(".friend-preview")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:preview");

    opener.click();
    await settle();
    document.querySelector(".friend-preview img")!.dispatchEvent(new Event("error"));
    expect(document.querySelector(".friend-preview")).toBeNull();
    expect(host.querySelector(".friend-attachment-error")?.textContent).toBe("File action failed. Please retry");
  });
});

describe("local storage panel", () => {
  const report = {
    attachmentBytes: 2048,
    partialBytes: 100,
    metadataBytes: 512,
    freeBytes: 5 * 1024 ** 3,
    items: [
      { area: "received", key: "r1", name: "a.png", storedBytes: 2048, state: "ready", protected: false },
      { area: "received", key: "r2", name: "b.bin", storedBytes: 100, state: "receiving", protected: false },
      { area: "selected", key: "s1", name: "c.txt", storedBytes: 10, state: "ready", protected: true },
    ],
  };

  function mountPanel(reception: FriendFilesDeps["reception"]) {
    const store = filesStore({ reception });
    dispose = render(
      () => (
        <FriendFilesProvider value={store.files}>
          <LocalStoragePanel />
        </FriendFilesProvider>
      ),
      host,
    );
    return store;
  }

  it("lists the cache by area with its marks, and clears a receiving copy after asking to stop it", async () => {
    const reception = vi.fn(async (path: string) => (path === "storage" ? report : null));
    mountPanel(reception);
    button("Refresh").click();
    await settle();
    expect([...host.querySelectorAll("dd")].map((d) => d.textContent)).toEqual([
      "2.0 KiB",
      "100 B",
      "512 B",
      "5.00 GiB",
    ]);
    expect([...host.querySelectorAll("h4")].map((h) => h.textContent)).toEqual(["Received files", "Prepared uploads"]);
    const row = (key: string) => host.querySelector(`li[data-key="${key}"]`)!;
    expect(row("r2").textContent).toContain("Incomplete");
    expect(row("s1").textContent).toContain("In use by an outgoing transfer. Stop it first");
    expect(row("s1").querySelector("button")!.disabled).toBe(true);

    row("r2").querySelector("button")!.click();
    await settle();
    expect(document.querySelector(".vask-dialog-title")?.textContent).toBe(
      "Stop receiving and clear this copy? Download again or ask the sender to resend it.",
    );
    [...document.querySelectorAll(".vask-dialog button")]
      .find((b) => b.textContent === "Stop and clear")!
      .dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await settle();
    expect(reception).toHaveBeenCalledWith("storage/clear", { area: "received", key: "r2", allowPartial: true });
    expect(reception.mock.calls.filter(([path]) => path === "storage")).toHaveLength(2);
  });

  it("says when the cache cannot be read, or holds nothing", async () => {
    mountPanel(async () => {
      throw new Error("offline");
    });
    button("Refresh").click();
    await settle();
    expect(host.textContent).toContain("Local storage management is unavailable. Update the client and retry.");
    dispose!();
    mountPanel(async () => ({ ...report, items: [] }));
    button("Refresh").click();
    await settle();
    expect(host.textContent).toContain("No cached attachments");
  });
});
