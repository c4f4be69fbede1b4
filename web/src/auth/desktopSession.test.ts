import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DAEMON, loadAuth } from "../test-support/authKit";
import { json, sentTo, stubFetch } from "../test-support/stubFetch";

const WARNING = (operation: string) =>
  "[auth] 登录态存储不可用（" +
  operation +
  " localStorage 失败，疑似 Tracking Prevention/隐私设置），已降级 daemon 备份";

/** The daemon's backup route, with the stored token kept like the daemon keeps it. */
function daemonBackup() {
  let backup: string | null = null;
  const { sent } = stubFetch((r) => {
    if (r.path !== "/auth/desktop-session") return json({});
    if (r.method === "PUT") backup = (JSON.parse(String(r.body)) as { sessionToken: string }).sessionToken;
    if (r.method === "DELETE") backup = null;
    return json(r.method === "GET" ? { sessionToken: backup ?? "" } : { ok: true });
  });
  return { sent, stored: () => backup };
}

function breakStorage() {
  const fail = () => {
    throw new DOMException("denied", "SecurityError");
  };
  vi.stubGlobal("localStorage", { getItem: fail, setItem: fail, removeItem: fail });
}

beforeEach(() => {
  localStorage.clear();
  window.history.replaceState(null, "", "/");
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("desktop session store", () => {
  it("keeps the session in web storage and the daemon backup, and clears both", async () => {
    const { sent, stored } = daemonBackup();
    const auth = await loadAuth();
    auth.initDesktopSession("sess-1");
    await vi.waitFor(() => expect(stored()).toBe("sess-1"));
    expect(localStorage.getItem("vask:desktop-session")).toBe("sess-1");
    const put = sentTo(sent, "/auth/desktop-session", "PUT")[0];
    expect(put.url).toBe(`${DAEMON}/auth/desktop-session`);
    expect(put.headers.get("Content-Type")).toBe("application/json");
    expect(put.headers.get("Authorization")).toBeNull();

    auth.clearDesktopSession();
    expect(auth.getDesktopSessionToken()).toBeNull();
    expect(localStorage.getItem("vask:desktop-session")).toBeNull();
    await vi.waitFor(() => expect(stored()).toBeNull());
  });

  it("degrades to the page variable and the daemon backup when web storage throws, warning once", async () => {
    const { stored } = daemonBackup();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    breakStorage();
    const auth = await loadAuth();
    auth.initDesktopSession("sess-1");
    expect(auth.getDesktopSessionToken()).toBe("sess-1");
    auth.clearDesktopSession();
    auth.initDesktopSession("sess-2");
    await vi.waitFor(() => expect(stored()).toBe("sess-2"));
    expect(warn.mock.calls).toEqual([[WARNING("写入")]]);

    // The next page load finds nothing in web storage and restores from the daemon.
    const reloaded = await loadAuth();
    expect(reloaded.getDesktopSessionToken()).toBeNull();
    await expect(reloaded.restoreDesktopSession()).resolves.toBe(true);
    expect(reloaded.getDesktopSessionToken()).toBe("sess-2");
    expect(warn.mock.calls).toEqual([[WARNING("写入")], [WARNING("读取")]]);
  });

  it.each([
    ["an empty backup", () => json({ sessionToken: "   " })],
    ["a failed read", () => json({ error: "nope" }, 500)],
    ["an unreachable daemon", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("restores nothing from %s", async (_, answer) => {
    stubFetch(answer);
    const auth = await loadAuth();
    await expect(auth.restoreDesktopSession()).resolves.toBe(false);
    expect(auth.getDesktopSessionToken()).toBeNull();
  });

  it("backs a stored session up again on restore without asking the daemon for it", async () => {
    const { sent, stored } = daemonBackup();
    localStorage.setItem("vask:desktop-session", "sess-9");
    const auth = await loadAuth();
    await expect(auth.restoreDesktopSession()).resolves.toBe(true);
    await vi.waitFor(() => expect(stored()).toBe("sess-9"));
    expect(sentTo(sent, "/auth/desktop-session", "GET")).toHaveLength(0);
  });
});

describe("session handed over in the address", () => {
  it.each([
    [
      "/agent?vask_session=s1&access_token=a1&expires_in=900&x=keep%20me#frag",
      "/agent?x=keep+me",
      { sessionToken: "s1", accessToken: "a1", expiresIn: 900 },
    ],
    [
      "/agent?x=1#tond_session=s2&expires_in=x&user_id=5",
      "/agent?x=1",
      { sessionToken: "s2", accessToken: null, expiresIn: 0 },
    ],
    [
      "/agent?tond_session=s3&expires_in=-5&user_id=5",
      "/agent",
      { sessionToken: "s3", accessToken: null, expiresIn: 0 },
    ],
  ])("consumes %s", async (address, after, handover) => {
    stubFetch(() => json({}));
    window.history.replaceState(null, "", address);
    const replace = vi.spyOn(window.history, "replaceState");
    const auth = await loadAuth();
    expect(auth.consumeDesktopAuthFromLocation()).toEqual(handover);
    expect(replace).toHaveBeenCalledTimes(1);
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(after);
    expect(auth.getDesktopSessionToken()).toBe(handover.sessionToken);
  });

  it("leaves an address without a session alone, but never leaves an access token in it", async () => {
    stubFetch(() => json({}));
    const auth = await loadAuth();
    window.history.replaceState(null, "", "/agent?x=1#section");
    expect(auth.consumeDesktopAuthFromLocation()).toBeUndefined();
    expect(window.location.search + window.location.hash).toBe("?x=1#section");

    window.history.replaceState(null, "", "/agent?access_token=a1&x=1");
    expect(auth.consumeDesktopAuthFromLocation()).toBeUndefined();
    expect(window.location.search).toBe("?x=1");
    expect(auth.getDesktopSessionToken()).toBeNull();
  });
});
