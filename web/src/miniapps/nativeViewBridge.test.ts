import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import type { FrameEntry } from "./frameRegistry";
import { type NativeMenuApi, type NativeViewCall, createNativeViewBridge, keyHash } from "./nativeViewBridge";

const ORIGIN = "http://probe.localhost:7700";
const b64url = (value: unknown) =>
  btoa(JSON.stringify(value)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const tokenFor = (payload: unknown) => `h.${b64url(payload)}.s`;

interface Setup {
  token?: string | null;
  native?: (call: NativeViewCall) => Promise<unknown>;
  menu?: NativeMenuApi;
}

function setup(options: Setup = {}) {
  const clock = createFakeClock();
  const frame = document.createElement("iframe");
  document.body.appendChild(frame);
  frame.getBoundingClientRect = () => ({ left: 100, top: 50, width: 400, height: 300 }) as DOMRect;
  const win = { postMessage: vi.fn() };
  Object.defineProperty(frame, "contentWindow", { value: win });
  const entry = { key: "probe", appId: "probe", mobile: false, frame, app: {}, targetOrigin: ORIGIN } as FrameEntry;
  const calls: NativeViewCall[] = [];
  // By default the native side answers as this desktop's shell does.
  const native =
    options.native ??
    (async (call: NativeViewCall) => {
      if (call.operation === "capabilities") return { cookies: false, native: false, persistentStorage: false };
      throw "native_view_not_supported_on_this_platform";
    });
  let eventHandler: ((e: unknown) => void) | undefined;
  let sessionListener: ((t: string | null) => void) | undefined;
  let ids = 0;
  const posted: Array<Record<string, unknown>> = [];
  const service = createNativeViewBridge(
    {
      clock,
      invoke: (call) => {
        calls.push(call);
        return native(call);
      },
      listen: async (handler) => {
        eventHandler = handler as (e: unknown) => void;
        return () => (eventHandler = undefined);
      },
      tokens: {
        get: () => (options.token === undefined ? tokenFor({ iss: "vask", sub: 42 }) : options.token),
        onSessionChange: (l) => ((sessionListener = l), () => (sessionListener = undefined)),
      },
      copyText: async () => true,
      menu: options.menu,
      windowLabel: () => "main",
      newClientId: () => `client-${++ids}`,
      document,
      window,
    },
    entry,
    (m) => void posted.push(m),
  )!;
  let next = 0;
  const send = (operation: string, data: unknown = {}, origin = ORIGIN) => {
    const requestId = `r${++next}`;
    service.onMessage!(
      { type: "vask:native-view", requestId, operation, data },
      new MessageEvent("message", { source: win as unknown as Window, origin }),
    );
    return requestId;
  };
  // Answers come after promise work (hashing is real crypto) and 0 ms ticks of the bridge's clock.
  const request = async (operation: string, data: unknown = {}) => {
    const requestId = send(operation, data);
    return vi.waitFor(async () => {
      await clock.advance(0);
      const answer = posted.find((m) => m.requestId === requestId);
      if (!answer) throw new Error(`no answer to ${operation} yet`);
      return answer;
    });
  };
  return {
    clock,
    frame,
    service,
    posted,
    calls,
    request,
    send,
    emit: (e: unknown) => eventHandler?.(e),
    changeToken: (t: string | null) => sessionListener?.(t),
  };
}

// happy-dom does not load frames and says so on the console for each one.
beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe("native views on this desktop", () => {
  it("hashes keys as the first 16 bytes of SHA-256", async () => {
    expect(await keyHash("abc")).toBe("ba7816bf8f01cfea414140de5dae2223");
  });

  it.each([
    ["signed in", undefined, '["vask","42"]'],
    ["signed out", null, null],
    ["with a token without a subject", tokenFor({ iss: "vask" }), null],
  ])("capabilities %s carry the three flags and the storage key", async (_, token, owner) => {
    const { request } = setup({ token });
    const storageKey = owner === null ? null : await keyHash(owner);
    expect(await request("capabilities")).toMatchObject({
      result: { cookies: false, native: false, persistentStorage: false, storageKey },
    });
  });

  it("passes the shell's refusal to the app, so menus fail at the viewport origin", async () => {
    const { request, calls } = setup();
    expect(await request("menu", { x: 1, y: 1, items: [{ text: "a", key: "a" }] })).toMatchObject({
      error: "native_view_not_supported_on_this_platform",
    });
    expect(calls.map((c) => c.operation)).toContain("viewport-origin");
    expect(await request("create", { partition: "p", bounds: { x: 0, y: 0, width: 10, height: 10 } })).toMatchObject({
      error: "native_view_not_supported_on_this_platform",
    });
  });

  it.each([
    ["create", { partition: "p", bounds: { x: 0, y: 0, width: 10, height: 10 } }, "请先登录 Vask"],
    ["clipboard-write", { text: "x" }, "请先登录 Vask"],
  ])("%s needs a signed-in owner", async (operation, data, error) => {
    const { request } = setup({ token: null });
    expect(await request(operation, data)).toMatchObject({ error });
  });

  it("ignores a request from the frame's window at another origin", async () => {
    const { send, calls, posted, clock } = setup();
    send("capabilities", {}, "http://elsewhere.localhost:7700");
    await clock.advance(0);
    expect(calls).toEqual([]);
    expect(posted).toEqual([]);
  });
});

describe("native views with a native side that offers them", () => {
  const fullNative = (held?: { release?: () => void }) => async (call: NativeViewCall) => {
    if (call.operation === "viewport-origin") return { x: 5, y: 7 };
    if (call.operation === "create") {
      if (held) await new Promise<void>((resolve) => (held.release = resolve));
      return { id: "view-1" };
    }
    return { ok: true };
  };

  it.each([
    [{ partition: "bad partition", bounds: { x: 0, y: 0, width: 10, height: 10 } }, "invalid_storage_partition"],
    [{ partition: "p", bounds: { x: 0, y: 0, width: 402, height: 10 } }, "invalid_viewport"],
    [{ partition: "p", bounds: { x: -1, y: 0, width: 10, height: 10 } }, "invalid_viewport"],
    [{ partition: "p", bounds: { x: 0, y: 0, width: NaN, height: 10 } }, "invalid_viewport"],
  ])("create refuses %j", async (data, error) => {
    const { request } = setup({ native: fullNative() });
    expect(await request("create", data)).toMatchObject({ error });
  });

  it("creates a view with absolute bounds and a per-owner partition key, then lays it out where it shows", async () => {
    const { request, calls, frame, clock } = setup({ native: fullNative() });
    const created = await request("create", {
      url: "https://x",
      partition: "p",
      bounds: { x: 10, y: 20, width: 100, height: 80 },
    });
    expect(created).toMatchObject({ result: { id: "view-1" } });
    const create = calls.find((c) => c.operation === "create")!;
    expect(create.data).toMatchObject({ bounds: { x: 110, y: 70, width: 100, height: 80 } });
    expect(create.partition).toBe(await keyHash(JSON.stringify(["probe", '["vask","42"]', "p"])));

    document.elementFromPoint = () => frame;
    expect(await request("layout", { id: "view-1", visible: true })).toMatchObject({ result: { visible: true } });
    expect(calls.filter((c) => c.operation === "layout").at(-1)!.data).toEqual({
      id: "view-1",
      visible: true,
      bounds: { x: 110, y: 70, width: 100, height: 80 },
    });
    // A dialog of the page covers the view: the next pass hides it.
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.getClientRects = () => [{}] as unknown as DOMRectList;
    document.body.appendChild(dialog);
    await clock.advance(120);
    expect(calls.filter((c) => c.operation === "layout").at(-1)!.data).toEqual({ id: "view-1", visible: false });
    expect(await request("navigate", { id: "nope" })).toMatchObject({ error: "view_not_owned" });
    expect(await request("zoom", { id: "view-1" })).toMatchObject({ error: "unknown_native_view_operation" });
  });

  it("closes a view created across a frame reload and reports the session change", async () => {
    const held: { release?: () => void } = {};
    const { request, service, calls, posted } = setup({ native: fullNative(held) });
    const answer = request("create", { partition: "p", bounds: { x: 0, y: 0, width: 10, height: 10 } });
    // The partition key is hashed first (real crypto), then the native side holds the create.
    await vi.waitFor(() => expect(held.release).toBeDefined());
    service.onLoad!();
    held.release!();
    expect(await answer).toMatchObject({ error: "native_view_session_changed" });
    expect(calls.map((c) => [c.operation, c.client])).toEqual([
      ["create", "client-1"],
      ["dispose-client", "client-1"],
      ["close", "client-2"],
    ]);
    expect(posted).toContainEqual({ type: "vask:native-view:reset" });
  });

  it("resets when the owner changes, not when the same owner's token is renewed", async () => {
    const { changeToken, posted, calls } = setup({ native: fullNative() });
    changeToken(tokenFor({ iss: "vask", sub: 42, exp: 2 }));
    expect(posted).toEqual([]);
    changeToken(tokenFor({ iss: "vask", sub: 43 }));
    expect(posted).toEqual([{ type: "vask:native-view:reset" }]);
    expect(calls.at(-1)).toMatchObject({ operation: "dispose-client", client: "client-1" });
  });

  it("pops a menu up at the frame's position in the window and answers the chosen key", async () => {
    let choose: (() => void) | undefined;
    const popup = vi.fn(async () => choose?.());
    const close = vi.fn();
    const menu: NativeMenuApi = {
      create: async (items) => {
        choose = (items[0] as { action: () => void }).action;
        return { popup, close };
      },
    };
    const { request } = setup({ native: fullNative(), menu });
    expect(await request("menu", { x: 400, y: 0, items: [{ text: "Open", key: "open" }] })).toMatchObject({
      result: { key: "open" },
    });
    expect(popup).toHaveBeenCalledWith(100 + 5 + 400, 50 + 7 + 0);
    expect(close).toHaveBeenCalled();
    expect(await request("menu", { x: -1, y: 0, items: [] })).toMatchObject({ error: "invalid_menu_position" });
    expect(
      await request("menu", {
        x: 0,
        y: 0,
        items: [
          { text: "a", key: "a" },
          { text: "b", key: "a" },
        ],
      }),
    ).toMatchObject({
      error: "invalid_menu_action",
    });
  });

  it("refuses a second menu while one is open", async () => {
    let release: (() => void) | undefined;
    const menu: NativeMenuApi = {
      create: async () => ({ popup: () => new Promise<void>((r) => (release = r)), close: () => undefined }),
    };
    const { request } = setup({ native: fullNative(), menu });
    const first = request("menu", { x: 0, y: 0, items: [{ text: "a", key: "a" }] });
    await vi.waitFor(() => expect(release).toBeDefined());
    expect(await request("menu", { x: 0, y: 0, items: [{ text: "a", key: "a" }] })).toMatchObject({
      error: "menu_busy",
    });
    release!();
    expect(await first).toMatchObject({ result: { key: null } });
  });

  it("closes views opened by views it does not own and forwards events without the client", async () => {
    const { emit, calls, posted } = setup({ native: fullNative() });
    await Promise.resolve();
    emit({ client: "client-1", kind: "created", id: "popup-1", data: { parent: "someone-else" } });
    emit({ client: "other-client", kind: "created", id: "popup-2", data: { parent: "x" } });
    expect(calls).toEqual([expect.objectContaining({ operation: "close", data: { id: "popup-1" } })]);
    expect(posted).toEqual([
      { type: "vask:native-view:event", kind: "created", id: "popup-1", data: { parent: "someone-else" } },
    ]);
  });
});
