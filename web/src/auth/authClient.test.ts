import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { loadAuth } from "../test-support/authKit";
import { json, sentTo, stubFetch } from "../test-support/stubFetch";

afterEach(() => {
  removeFakeShell();
  delete window.__VASK_DESKTOP__;
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("daemon methods", () => {
  it("starts a login, polls with the state and clears the session on logout even when the daemon fails", async () => {
    const { sent } = stubFetch((r) => {
      if (r.path === "/auth/login") return json({ url: "https://login.test/x", state: "st 1" });
      if (r.path === "/auth/logout") return json({ error: "boom" }, 500);
      return json({ logged_in: false });
    });
    const auth = await loadAuth();
    await expect(auth.authClient.login("", "desktop")).resolves.toEqual({ url: "https://login.test/x", state: "st 1" });
    expect(sentTo(sent, "/auth/login")[0].body).toBe('{"login_hint":"","source":"desktop"}');
    await auth.authClient.getAuthStatus("st 1");
    await auth.authClient.getAuthStatus("st 1");
    expect(sentTo(sent, "/auth/status").map((r) => r.url)).toEqual([
      "http://127.0.0.1:23478/auth/status?state=st%201",
      "http://127.0.0.1:23478/auth/status?state=st%201",
    ]);

    auth.initDesktopSession("sess-1");
    await expect(auth.authClient.logout()).rejects.toMatchObject({ status: 500 });
    expect(auth.getDesktopSessionToken()).toBeNull();
  });

  it("adopts a daemon port and follows the new address", async () => {
    const { sent } = stubFetch(() => json({ id: "1" }));
    const auth = await loadAuth();
    expect(auth.authClient.adoptDaemonPort(0)).toBeUndefined();
    expect(auth.authClient.adoptDaemonPort("ftp://x")).toBeUndefined();
    expect(auth.authClient.adoptDaemonPort(23479)).toBe("http://127.0.0.1:23479");
    await auth.authClient.getUserInfo();
    expect(sent[0].url).toBe("http://127.0.0.1:23479/auth/user");
  });
});

describe("shell service events", () => {
  it("delivers each event to its listener until unsubscribed, and does nothing outside the shell", async () => {
    const auth = await loadAuth();
    const offOutside = await auth.listenDaemonReady(() => undefined);
    expect(() => offOutside()).not.toThrow();

    const { fire } = installFakeShell();
    const got: unknown[] = [];
    const offs = await Promise.all([
      auth.listenDesktopAuthCallback((p) => got.push(["callback", p])),
      auth.listenDaemonReady((p) => got.push(["ready", p])),
      auth.listenDaemonFatal(() => got.push(["daemonFatal"])),
      auth.listenEngineFatal(() => got.push(["engineFatal"])),
      auth.listenDaemonPortFallback((p) => got.push(["daemonFallback", p])),
      auth.listenEnginePortFallback((p) => got.push(["engineFallback", p])),
    ]);
    fire("vask://desktop-auth-callback", { url: "vask://auth?state=s", state: "s" });
    fire("vask://daemon-ready", { port: 23479 });
    fire("vask://daemon-fatal", null);
    fire("vask://engine-fatal", null);
    fire("vask://daemon-port-fallback", { port: 23480, occupant: "nginx" });
    fire("vask://engine-port-fallback", { port: 5232, occupant: "" });
    for (const off of offs) off();
    fire("vask://daemon-ready", { port: 1 });
    expect(got).toEqual([
      ["callback", { url: "vask://auth?state=s", state: "s" }],
      ["ready", { port: 23479 }],
      ["daemonFatal"],
      ["engineFatal"],
      ["daemonFallback", { port: 23480, occupant: "nginx" }],
      ["engineFallback", { port: 5232, occupant: "" }],
    ]);
  });
});
