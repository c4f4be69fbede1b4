// @vitest-environment jsdom
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invalidateDaemonLocalToken } from "../../services/daemon/client";
import { createFakeClock } from "../../test-support/fakeClock";
import { installFakeShell, removeFakeShell } from "../../test-support/fakeShell";
import { useStandin } from "../../test-support/standin";
import { toasts } from "../../ui/toast";
import { MarkdownView } from "./MarkdownView";
import { resolveAgainstWorkspace } from "./clicks";

describe("paths against the workspace", () => {
  it.each([
    ["src/a.ts", "/w/proj", "/w/proj/src/a.ts"],
    ["./src/../lib/b.ts", "/w/proj/", "/w/proj/lib/b.ts"],
    ["../other/c.md", "/w/proj", "/w/other/c.md"],
    ["~/notes/x.md", "/w/proj", "~/notes/x.md"],
    ["/etc/hosts/", "/w/proj", "/etc/hosts/"],
    ["file:///srv/a%20b.log", "/w/proj", "/srv/a b.log"],
    ["file:///C:/x/y.txt", "/w", "C:/x/y.txt"],
    ["src\\a.ts", "C:\\w\\proj", "C:\\w\\proj\\src\\a.ts"],
    ["src/a.ts", undefined, "src/a.ts"],
  ])("%s in %s is %s", (path, workspace, resolved) => {
    expect(resolveAgainstWorkspace(path, workspace)).toBe(resolved);
  });
});

describe("the markdown view", () => {
  const daemon = useStandin("daemon");
  let host: HTMLDivElement;
  let dispose: (() => void) | undefined;
  let opened: string[];
  let copied: string[];

  beforeEach(() => {
    invalidateDaemonLocalToken();
    daemon.role.sysapp.calls.length = 0;
    window.__VASK_DESKTOP__ = { daemonUrl: daemon.url };
    opened = [];
    copied = [];
    installFakeShell({
      desktop_open_url: (args) => void opened.push(String(args?.url)),
      desktop_copy_text: (args) => void copied.push(String(args?.text)),
      desktop_daemon_local_token: () => "",
    });
    host = document.createElement("div");
    document.body.appendChild(host);
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    dispose?.();
    host.remove();
    removeFakeShell();
    delete window.__VASK_DESKTOP__;
    vi.restoreAllMocks();
  });

  const until = async (check: () => boolean) => {
    await vi.waitFor(() => expect(check()).toBe(true), { timeout: 5_000 });
  };
  const toastTexts = () => toasts().map((toast) => toast.text);

  function click(selector: string): MouseEvent {
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    host.querySelector(selector)!.dispatchEvent(event);
    return event;
  }

  it("while a reply grows, touches only its last block", async () => {
    const [source, setSource] = createSignal("# Title\n\nfirst paragraph\n\nsec");
    dispose = render(() => <MarkdownView source={source()} streaming />, host);
    const view = host.querySelector(".tond-markdown")!;
    const first = view.children[0];
    const changed = new Set<Node>();
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        let node: Node | null = record.target;
        while (node && node.parentNode !== view) node = node.parentNode;
        changed.add(node ?? view);
      }
    });
    observer.observe(view, { subtree: true, childList: true, characterData: true, attributes: true });
    setSource("# Title\n\nfirst paragraph\n\nsecond one");
    setSource("# Title\n\nfirst paragraph\n\nsecond one grows");
    await Promise.resolve();
    observer.disconnect();
    expect([...changed]).toEqual([view.children[2]]);
    expect(view.children[0]).toBe(first);
    expect([...view.children].map((c) => (c as HTMLElement).dataset.key)).toEqual(["b_0", "b_1", "b_2"]);
    expect(view.children[2].textContent?.trim()).toBe("second one grows");
  });

  it("opens a relative path at its line in the daemon's app, in the session's workspace", async () => {
    dispose = render(() => <MarkdownView source="see src/main.go:12 please" workspace="/w/proj" />, host);
    const event = click("a.tond-path");
    expect(event.defaultPrevented).toBe(true);
    await until(() => daemon.role.sysapp.calls.length === 1);
    expect(daemon.role.sysapp.calls[0]).toMatchObject({
      path: "/sysapp/open",
      body: { path: "/w/proj/src/main.go", line: 12 },
    });
    expect(toastTexts()).toContain("正在打开文件（第 12 行）…");
    expect(opened).toEqual([]);
  });

  it("falls back to the desktop opener with a warning when the daemon fails, and warns when nothing opens", async () => {
    daemon.setFaults([{ path: "/sysapp/open", status: 500, body: { ok: false, error: "no editor" } }]);
    dispose = render(() => <MarkdownView source="`/srv/app/main.go`" />, host);
    click("a.tond-path");
    await until(() => toastTexts().includes("应用打开失败，已改用系统默认方式打开"));
    expect(opened).toEqual(["/srv/app/main.go"]);

    removeFakeShell();
    click("a.tond-path");
    await until(() => toastTexts().includes("无法打开：/srv/app/main.go"));
  });

  it("sends web links through the chain, scrolls to anchors, and never lets the page navigate", async () => {
    dispose = render(
      () => (
        <MarkdownView
          source={"[site](https://example.com/x) [^a] [mail](mailto:a@e.com) [app](vask-app://notes)\n\n[^a]: note"}
        />
      ),
      host,
    );
    const scrolled = vi.fn();
    host.querySelector("#tond-fn-a")!.scrollIntoView = scrolled;
    for (const selector of ["a[href^=https]", ".tond-footnote-ref a", "a[href^=mailto]", "a.vask-app-mention"])
      expect(click(selector).defaultPrevented, selector).toBe(true);
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    await until(() => daemon.role.sysapp.calls.length === 1 && opened.length === 1);
    expect(daemon.role.sysapp.calls[0].body).toEqual({ type: "open-url", payload: { url: "https://example.com/x" } });
    expect(opened).toEqual(["mailto:a@e.com"]);
    expect(toastTexts()).toContain("正在打开链接…");
  });

  it("copies a code block and says so for a moment", async () => {
    const clock = createFakeClock();
    dispose = render(() => <MarkdownView source={"```sh\necho hi\nls\n```"} clock={clock} />, host);
    const button = host.querySelector<HTMLElement>(".tond-code-copy")!;
    click(".tond-code-copy");
    await until(() => button.textContent === "已复制");
    expect(copied).toEqual(["echo hi\nls"]);
    await clock.advance(1_499);
    expect(button.textContent).toBe("已复制");
    await clock.advance(1);
    expect(button.textContent).toBe("复制");
  });
});
