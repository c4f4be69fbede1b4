import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import {
  copyText,
  notify,
  openExternal,
  openWithSystem,
  pickWorkspaceFolder,
  pickWorkspaceFolderOutcome,
  restartDaemon,
} from "./operations";

const lastDiagnostic = () => (window.__VASK_DIAGNOSTIC_EVENTS__ ?? []).at(-1);

beforeEach(() => {
  delete window.__VASK_DIAGNOSTIC_EVENTS__;
});
afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("inside the shell", () => {
  it("notify always sends a text body and passes a refusal on after recording it", async () => {
    const { invoke } = installFakeShell({ desktop_notify: () => null });
    expect(await notify({ title: "Done", sessionId: "s1" })).toBe(true);
    expect(invoke).toHaveBeenCalledWith("desktop_notify", {
      title: "Done",
      subtitle: null,
      body: "",
      sessionId: "s1",
      state: null,
      tag: null,
    });
    installFakeShell({
      desktop_notify: () => {
        throw "notification service unavailable";
      },
    });
    await expect(notify({ title: "x", body: "y" })).rejects.toBe("notification service unavailable");
    expect(lastDiagnostic()?.message).toBe("notification service unavailable");
    const aborted = AbortSignal.abort();
    await expect(notify({ title: "x" }, aborted)).rejects.toThrow("event_scope_closed");
  });

  it("open, folder picking and restart answer through their commands; refusals are swallowed and recorded", async () => {
    installFakeShell({
      desktop_open_url: (a) => {
        if (String(a?.url).startsWith("-")) throw "refused: option-like target";
        return null;
      },
      desktop_pick_workspace_folder: (a) => (a?.current === "/cancel" ? null : "/home/u/project"),
      restart_daemon: () => null,
    });
    expect(await openWithSystem("https://example.com")).toBe(true);
    expect(await openWithSystem("-rf")).toBe(false);
    expect(lastDiagnostic()?.message).toBe("refused: option-like target");
    expect(await pickWorkspaceFolder("/tmp")).toBe("/home/u/project");
    expect(await pickWorkspaceFolder("/cancel")).toBeUndefined();
    await expect(restartDaemon()).resolves.toBeUndefined();
  });

  it("the folder picker's outcome tells a choice, a cancel and a failure apart, keeping the diagnostic", async () => {
    installFakeShell({
      desktop_pick_workspace_folder: (a) => {
        if (a?.current === "/broken") throw "portal unavailable";
        return a?.current === "/cancel" ? null : "/home/u/project";
      },
    });
    expect(await pickWorkspaceFolderOutcome("/tmp")).toEqual({ kind: "picked", path: "/home/u/project" });
    expect(await pickWorkspaceFolderOutcome("/cancel")).toEqual({ kind: "cancelled" });
    expect(await pickWorkspaceFolderOutcome("/broken")).toEqual({ kind: "failed", error: "portal unavailable" });
    expect(lastDiagnostic()?.message).toBe("portal unavailable");
    expect(await pickWorkspaceFolder("/broken")).toBeUndefined();
  });

  it("openExternal tries the app first unless it is the fallback", async () => {
    const { invoke } = installFakeShell({ desktop_open_url: () => null });
    const failures: string[] = [];
    const app = vi.fn(async () => ({ ok: false, error: "no such app" }));
    expect(await openExternal("https://x.test", { app, onAppFailure: (r) => failures.push(r) })).toBe("system");
    expect(app).toHaveBeenCalledTimes(1);
    expect(failures).toEqual(["no such app"]);

    const okApp = vi.fn(async () => ({ ok: true }));
    expect(await openExternal("https://x.test", { app: okApp, appOrder: "fallback" })).toBe("system");
    expect(okApp).not.toHaveBeenCalled();
    expect(await openExternal("https://x.test", { app: okApp })).toBe("app");
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});

describe("outside the shell", () => {
  it("every operation gives its not-available value, restart fails with its message", async () => {
    expect(await openWithSystem("https://example.com")).toBe(false);
    expect(await pickWorkspaceFolder("/")).toBeUndefined();
    expect(await pickWorkspaceFolderOutcome("/")).toEqual({ kind: "outside-shell" });
    await expect(restartDaemon()).rejects.toThrow("当前环境不支持重启本地服务");
  });

  it("openExternal: a path that no opener took fails; the app is tried last in fallback order", async () => {
    const app = vi.fn(async () => {
      throw new Error("frame gone");
    });
    const failures: string[] = [];
    expect(
      await openExternal("/home/u/a.txt", {
        app,
        appOrder: "fallback",
        kind: "path",
        onAppFailure: (r) => failures.push(r),
      }),
    ).toBe("failed");
    expect(failures[0]).toMatch(/^Error: frame gone/);
    const opened = {
      opener: {},
      document: document.implementation.createHTMLDocument(""),
      location: { href: "" },
      close: vi.fn(),
    };
    vi.spyOn(window, "open").mockReturnValue(opened as unknown as Window);
    expect(await openExternal("https://docs.test/page")).toBe("system");
    expect(opened.opener).toBeNull();
    expect(opened.location.href).toBe("https://docs.test/page");
    expect(opened.document.querySelector('meta[name="referrer"]')?.getAttribute("content")).toBe("no-referrer");
    vi.spyOn(window, "open").mockReturnValue(null);
    expect(await openExternal("https://docs.test/page")).toBe("failed");
  });

  it("copyText falls back from the clipboard API to the copy command and restores the focus", async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: vi.fn(async () => undefined) } });
    expect(await copyText("a")).toBe("async");

    vi.stubGlobal("navigator", { ...navigator, clipboard: undefined });
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    expect(await copyText("b")).toBe("exec");
    expect(exec).toHaveBeenCalledWith("copy");
    expect(document.activeElement).toBe(input);
    expect(document.querySelector("textarea")).toBeNull();
    exec.mockReturnValue(false);
    expect(await copyText("c")).toBeUndefined();
    input.remove();
  });

  it("notify asks for permission once and shows the subtitle and the body on two lines", async () => {
    const shown: Array<{ title: string; options: NotificationOptions }> = [];
    class FakeNotification {
      static permission: NotificationPermission = "default";
      static requestPermission = vi.fn(async () => {
        FakeNotification.permission = "granted";
        return "granted" as NotificationPermission;
      });
      onclick: (() => void) | null = null;
      constructor(title: string, options: NotificationOptions) {
        shown.push({ title, options });
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    expect(await notify({ title: "Session", subtitle: "repo", body: "finished", tag: "t1" })).toBe(true);
    expect(await notify({ title: "Again", subtitle: "same", body: "same" })).toBe(true);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([
      { title: "Session", options: { body: "repo\nfinished", tag: "t1" } },
      { title: "Again", options: { body: "same", tag: undefined } },
    ]);
    FakeNotification.permission = "denied";
    expect(await notify({ title: "No" })).toBe(false);
  });
});
