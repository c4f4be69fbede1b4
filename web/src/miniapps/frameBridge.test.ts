import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import type { AppRecord } from "./appRecord";
import { createAppFileGrants } from "./fileGrants";
import { type FrameBridgeDeps, createBridgeAttacher } from "./frameBridge";
import { KEEPALIVE_ROOT_ID, createFrameRegistry } from "./frameRegistry";
import { createPickQueue } from "./pickQueue";

const ORIGIN = "http://notes.localhost:7700";
const app = (id: string): AppRecord => ({
  manifest: { id, name: `${id} app`, ui: { entry: "index.html" } },
  status: "foreground",
});

function setup(overrides: Partial<FrameBridgeDeps> = {}) {
  const fs = { dialog: vi.fn(), read: vi.fn(), write: vi.fn() };
  const relayAppLinkOperation = vi.fn(async () => ({ result: { ok: true } }));
  const deps: FrameBridgeDeps = {
    window,
    grants: createAppFileGrants(),
    picks: createPickQueue(),
    fs,
    theme: () => ({ resolved: "dark", preference: "system" }),
    relay: async () => ({ relayAppLinkOperation }),
    ...overrides,
  };
  const registry = createFrameRegistry({
    clock: createFakeClock(),
    document,
    daemonBase: () => "http://127.0.0.1:7700",
    hostPage: () => undefined,
    attach: createBridgeAttacher(deps),
    log: { warn: vi.fn(), error: vi.fn() },
  });

  const open = (id: string) => {
    const entry = registry.ensureFrame(app(id))!;
    const posted: Array<[unknown, string]> = [];
    const win = { postMessage: vi.fn((message: unknown, target: string) => posted.push([message, target])) };
    Object.defineProperty(entry.frame, "contentWindow", { value: win });
    return { entry, win, posted };
  };
  const send = (source: unknown, data: unknown, origin = ORIGIN) =>
    window.dispatchEvent(new MessageEvent("message", { data, origin, source: source as Window }));
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { deps, fs, registry, open, send, settle, relayAppLinkOperation };
}

beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  document.getElementById(KEEPALIVE_ROOT_ID)?.remove();
  vi.restoreAllMocks();
});

describe("which messages the bridge accepts", () => {
  const requests: Array<[string, Record<string, unknown>]> = [
    ["theme query", { type: "vask.theme.query" }],
    ["file read", { type: "vask:fs:read", requestId: "r", path: "/x" }],
    ["app link", { type: "vask:app-link:request", requestId: "r", operation: "pending" }],
  ];
  const senders: Array<[string, "frame" | "other", string, boolean]> = [
    ["the frame at its origin", "frame", ORIGIN, true],
    ["the frame navigated elsewhere", "frame", "http://evil.localhost:7700", false],
    ["the frame at the daemon's origin", "frame", "http://127.0.0.1:7700", false],
    ["another window at the app's origin", "other", ORIGIN, false],
  ];
  const cases = requests.flatMap(([what, data]) =>
    senders.map(([who, src, origin, ok]) => [what, who, data, src, origin, ok] as const),
  );

  it.each(cases)("%s from %s", async (_what, _who, data, src, origin, accepted) => {
    const { open, send, settle } = setup();
    const { win, posted } = open("notes");
    send(src === "frame" ? win : { postMessage: vi.fn() }, data, origin);
    await settle();
    await settle();
    expect(posted.length > 0).toBe(accepted);
    for (const [, target] of posted) expect(target).toBe(ORIGIN);
  });

  it("ignores requests without a text request id", async () => {
    const { open, send, settle, fs } = setup();
    const { win, posted } = open("notes");
    send(win, { type: "vask:fs:dialog", requestId: 7, mode: "pick-file" });
    send(win, { type: "vask:app-link:request", operation: "pending" });
    await settle();
    expect(fs.dialog).not.toHaveBeenCalled();
    expect(posted).toEqual([]);
  });
});

describe("file bridge", () => {
  it("reads only what a dialog answered to the same app, folders included", async () => {
    const { open, send, settle, fs } = setup();
    const notes = open("notes");
    const other = open("other");
    fs.dialog.mockResolvedValueOnce("/home/u/docs");
    fs.read.mockResolvedValue({ contentBase64: "aGk=" });
    send(notes.win, {
      type: "vask:fs:dialog",
      requestId: "d",
      mode: "pick-folder",
      title: "t",
      defaultPath: null,
      filters: null,
    });
    await settle();
    expect(notes.posted.at(-1)).toEqual([
      { type: "vask:fs:dialog:result", requestId: "d", path: "/home/u/docs" },
      ORIGIN,
    ]);

    send(notes.win, { type: "vask:fs:read", requestId: "r1", path: "/home/u/docs/a.txt" });
    send(notes.win, { type: "vask:fs:read", requestId: "r2", path: "/home/u/docs/../b.txt" });
    send(
      other.win,
      { type: "vask:fs:read", requestId: "r3", path: "/home/u/docs/a.txt" },
      "http://other.localhost:7700",
    );
    await settle();
    expect(fs.read).toHaveBeenCalledTimes(1);
    const byId = (list: Array<[unknown, string]>) =>
      list.map(([m]) => m as { requestId: string }).sort((x, y) => x.requestId.localeCompare(y.requestId));
    expect(byId(notes.posted.slice(1))).toEqual([
      { type: "vask:fs:read:result", requestId: "r1", result: { contentBase64: "aGk=" } },
      { type: "vask:fs:read:result", requestId: "r2", error: "路径未经文件对话框授权: /home/u/docs/../b.txt" },
    ]);
    expect(other.posted.map(([m]) => m)).toEqual([
      { type: "vask:fs:read:result", requestId: "r3", error: "路径未经文件对话框授权: /home/u/docs/a.txt" },
    ]);
  });

  it("answers null outside the shell and passes a command's rejection text", async () => {
    const { open, send, settle, fs } = setup();
    const { win, posted } = open("notes");
    fs.dialog.mockReturnValueOnce(undefined).mockResolvedValueOnce("/f.txt");
    fs.write.mockRejectedValueOnce("写入文件失败 /f.txt: disk full");
    send(win, { type: "vask:fs:dialog", requestId: "a", mode: "save-file" });
    await settle();
    send(win, { type: "vask:fs:dialog", requestId: "b", mode: "save-file" });
    await settle();
    send(win, { type: "vask:fs:write", requestId: "c", path: "/f.txt", contentBase64: "" });
    await settle();
    expect(posted.map(([m]) => m)).toEqual([
      { type: "vask:fs:dialog:result", requestId: "a", path: null },
      { type: "vask:fs:dialog:result", requestId: "b", path: "/f.txt" },
      { type: "vask:fs:write:result", requestId: "c", error: "写入文件失败 /f.txt: disk full" },
    ]);
  });
});

describe("friend picks", () => {
  it("are shown one at a time in arrival order and answered to their frame", async () => {
    const { open, send, settle, deps } = setup();
    const a = open("notes");
    const b = open("other");
    send(a.win, { type: "vask:friends:pick", requestId: "p1", note: "who?" });
    send(b.win, { type: "vask:friends:pick", requestId: "p2", note: 5 }, "http://other.localhost:7700");
    expect(deps.picks.current()).toEqual({ appName: "notes app", note: "who?" });
    deps.picks.resolve({ userIds: ["u1"], text: "Ann" });
    expect(deps.picks.current()).toEqual({ appName: "other app" });
    deps.picks.resolve(null);
    expect(deps.picks.current()).toBeNull();
    await settle();
    expect(a.posted.map(([m]) => m)).toEqual([
      { type: "vask:friends:pick:result", requestId: "p1", userIds: ["u1"], text: "Ann" },
    ]);
    expect(b.posted.map(([m]) => m)).toEqual([{ type: "vask:friends:pick:result", requestId: "p2", canceled: true }]);
  });
});

describe("theme, links and resize", () => {
  it("posts the theme and a link refresh on load and the theme again on a change", () => {
    const { open } = setup();
    const { entry, posted } = open("notes");
    entry.frame.dispatchEvent(new Event("load"));
    window.dispatchEvent(new CustomEvent("vaskThemeChanged"));
    expect(posted.map(([m]) => m)).toEqual([
      { type: "vask.theme.changed", resolved: "dark", preference: "system" },
      { type: "vask:app-link:refresh" },
      { type: "vask.theme.changed", resolved: "dark", preference: "system" },
    ]);
  });

  it("relays link requests for the frame's own app with object params only", async () => {
    const { open, send, settle, relayAppLinkOperation } = setup();
    const { win, posted } = open("notes");
    send(win, { type: "vask:app-link:request", requestId: "l", operation: "claim", params: ["x"] });
    await settle();
    expect(relayAppLinkOperation).toHaveBeenCalledWith("notes", "claim", {});
    expect(posted.at(-1)).toEqual([{ type: "vask:app-link:result", requestId: "l", result: { ok: true } }, ORIGIN]);
  });

  it.each([
    [{ width: 50, height: "x" }, "200px", "200px"],
    [{ width: 9000, height: 640 }, "4000px", "640px"],
  ])("debug resize %j", (data, width, height) => {
    const { open, send } = setup();
    const { entry, win } = open("notes");
    send(win, { type: "vask:debug:resize", ...data });
    expect([entry.frame.style.getPropertyValue("width"), entry.frame.style.getPropertyValue("height")]).toEqual([
      width,
      height,
    ]);
    expect(entry.frame.style.getPropertyPriority("width")).toBe("important");
    send(win, { type: "vask:debug:resize", reset: true });
    expect(entry.frame.style.getPropertyValue("max-height")).toBe("");
  });

  it("stops answering once the frame is destroyed", async () => {
    const { open, send, settle, registry, fs } = setup();
    const { win, posted } = open("notes");
    fs.dialog.mockResolvedValue("/a");
    registry.destroyFrame("notes");
    send(win, { type: "vask:fs:dialog", requestId: "d", mode: "pick-file" });
    await settle();
    expect(fs.dialog).not.toHaveBeenCalled();
    expect(posted).toEqual([]);
  });
});
