import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invalidateDaemonLocalToken } from "../services/daemon/client";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { useStandin } from "../test-support/standin";
import { openExternal } from "../native/operations";
import { callSysapp } from "../services/daemon/sysapp";
import { type LinkChain, createLinkChain, isRelativeLink, linkKind, openBody, splitPathLine } from "./linkChain";

describe("link kinds", () => {
  it.each([
    ["#section", "anchor", true],
    ["https://example.com/a", "http", false],
    ["HTTP://EXAMPLE.COM", "http", false],
    ["mailto:a@b.c", "mailto", false],
    ["docs/readme.md", "other", true],
    ["//cdn.example.com/x.js", "other", false],
    ["ftp://host/file", "other", false],
    ["vask-app://notes", "other", false],
  ])("%s is %s (relative: %s)", (href, kind, relative) => {
    expect(linkKind(href)).toBe(kind);
    expect(isRelativeLink(href)).toBe(relative);
  });
});

describe("path and line", () => {
  it.each([
    ["/usr/local/bin/tool.sh:42", { path: "/usr/local/bin/tool.sh", line: 42 }],
    ["src/a.ts:12:4", { path: "src/a.ts", line: 12, endLine: 4 }],
    ["src/a.ts:12-20", { path: "src/a.ts", line: 12, endLine: 20 }],
    ["C:\\work\\a.ts:7", { path: "C:\\work\\a.ts", line: 7 }],
    // no separator left: the colon belongs to the name
    ["localhost:8080", { path: "localhost:8080" }],
    ["notes.md:3", { path: "notes.md:3" }],
    // eight digits are not a line
    ["src/a.ts:12345678", { path: "src/a.ts:12345678" }],
    ["src/a.ts:", { path: "src/a.ts:" }],
  ])("%s", (target, split) => {
    expect(splitPathLine(target)).toEqual(split);
  });

  it.each([
    [
      { path: "/a/b.ts", line: 3, endLine: 9 },
      { path: "/a/b.ts", line: 3, endLine: 9 },
    ],
    [
      { path: "/a/b.ts", line: 3, endLine: 3 },
      { path: "/a/b.ts", line: 3 },
    ],
    [
      { path: "/a/b.ts", line: 3, endLine: 2 },
      { path: "/a/b.ts", line: 3 },
    ],
    [{ path: "/a/b.ts", line: 0, endLine: 5 }, { path: "/a/b.ts" }],
    [{ path: "/a/b.ts", line: 2.5 }, { path: "/a/b.ts" }],
    [{ path: "/a/b.ts", endLine: 5 }, { path: "/a/b.ts" }],
  ])("open body of %j", (target, body) => {
    expect(openBody(target)).toEqual(body);
  });
});

describe("the chain against the daemon", () => {
  const daemon = useStandin("daemon");
  let opened: string[];
  let log: {
    info: ReturnType<typeof vi.fn<(...data: unknown[]) => void>>;
    warn: ReturnType<typeof vi.fn<(...data: unknown[]) => void>>;
  };
  let chain: LinkChain;

  beforeEach(() => {
    invalidateDaemonLocalToken();
    daemon.role.sysapp.calls.length = 0;
    window.__VASK_DESKTOP__ = { daemonUrl: daemon.url };
    opened = [];
    installFakeShell({
      desktop_open_url: (args) => void opened.push(String(args?.url)),
      desktop_daemon_local_token: () => "",
    });
    log = { info: vi.fn<(...data: unknown[]) => void>(), warn: vi.fn<(...data: unknown[]) => void>() };
    // The page's chain with a log the test can read; the daemon and the opener are the real ones.
    chain = createLinkChain({ sysapp: callSysapp, openExternal, log });
  });
  afterEach(() => {
    removeFakeShell();
    delete window.__VASK_DESKTOP__;
  });

  const calls = () => daemon.role.sysapp.calls.map(({ path, body }) => ({ path, body }));

  it("opens a path at its line in the daemon's app, and only there", async () => {
    expect(await chain.openPath("/usr/local/bin/tool.sh:42-50")).toEqual({ outcome: "app", fellBack: false });
    expect(await chain.openPath("/srv/app/main.go", 7)).toEqual({ outcome: "app", fellBack: false });
    expect(calls()).toEqual([
      { path: "/sysapp/open", body: { path: "/usr/local/bin/tool.sh", line: 42, endLine: 50 } },
      { path: "/sysapp/open", body: { path: "/srv/app/main.go", line: 7 } },
    ]);
    expect(opened).toEqual([]);
    expect(log.info).toHaveBeenCalledWith("[link-chain] outcome", {
      kind: "path",
      target: "/usr/local/bin/tool.sh:42-50",
      outcome: "app",
    });
  });

  it("sends URLs as an open-url intent and file changes as the record then a show-diff", async () => {
    await chain.openUrl("https://example.com/a_(b)");
    await chain.openFileChanges({ path: "/w/src/a.ts", added: 3, removed: 1 });
    expect(calls()).toEqual([
      { path: "/sysapp/intent/dispatch", body: { type: "open-url", payload: { url: "https://example.com/a_(b)" } } },
      { path: "/sysapp/file-changes", body: { path: "/w/src/a.ts", added: 3, removed: 1 } },
      { path: "/sysapp/intent/dispatch", body: { type: "show-diff", payload: { path: "/w/src/a.ts" } } },
    ]);
  });

  it.each([
    ["a refusal with its reason", { status: 500, body: { ok: false, error: "no editor" } }, "no editor"],
    ["a status without a reason", { status: 404, body: {} }, "HTTP 404"],
    ["ok false on a 200", { status: 200, body: { ok: false } }, "HTTP 200"],
  ])("falls back to the desktop opener on %s", async (_name, fault, reason) => {
    daemon.setFaults([{ path: "/sysapp/open", ...fault }]);
    expect(await chain.openPath("/srv/app/main.go:9")).toEqual({ outcome: "system", fellBack: true, reason });
    // The opener gets the file without its line.
    expect(opened).toEqual(["/srv/app/main.go"]);
    expect(log.warn).toHaveBeenCalledWith("[link-chain] App 链失败，回退系统打开", "/srv/app/main.go:9", reason);
  });

  it("stops file changes at the first failing step and falls back", async () => {
    daemon.setFaults([{ path: "/sysapp/file-changes", status: 503, body: { ok: false, error: "busy" } }]);
    expect(await chain.openFileChanges({ path: "/w/a.ts" })).toMatchObject({ outcome: "system", reason: "busy" });
    expect(calls()).toEqual([]);
    expect(opened).toEqual(["/w/a.ts"]);
  });

  it("is dead when neither the daemon nor the opener can open a path", async () => {
    daemon.setFaults([{ path: "/sysapp/open", reset: true }]);
    installFakeShell({
      desktop_open_url: () => {
        throw "no handler for this file";
      },
    });
    expect(await chain.openPath("/srv/app/main.go")).toMatchObject({ outcome: "dead", fellBack: true });
    expect(log.info).toHaveBeenLastCalledWith("[link-chain] outcome", {
      kind: "path",
      target: "/srv/app/main.go",
      outcome: "dead",
    });
  });

  it("hands mailto links to the desktop opener without asking the daemon", async () => {
    expect(await chain.openMailto("mailto:a@example.com")).toEqual({ outcome: "system", fellBack: false });
    expect(opened).toEqual(["mailto:a@example.com"]);
    expect(daemon.role.service.log).toEqual([]);
  });
});
