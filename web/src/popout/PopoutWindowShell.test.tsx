import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ExtensionEventsProvider, type ExtensionEventHub } from "../services/daemon/extensionEvents";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { json, stubFetch } from "../test-support/stubFetch";
import PopoutWindowShell from "./PopoutWindowShell";

// The page as a pop-out window shows it, on the fake shell's bus and the platform's (faked) timers.

function mount() {
  // The daemon lists no apps.
  stubFetch(() => json([]));
  const close = vi.fn(async () => undefined);
  const shell = installFakeShell({}, { label: "popout:me", close });
  const [counter] = createSignal(0);
  const hub = { subscribe: () => () => undefined, latestEvent: () => () => null, changeCounter: () => counter };
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = render(
    () => (
      <ExtensionEventsProvider value={hub as unknown as ExtensionEventHub}>
        <PopoutWindowShell label="popout:me" />
      </ExtensionEventsProvider>
    ),
    host,
  );
  const bootQueries = () =>
    vi.mocked(shell.shell.emit).mock.calls.filter(([event]) => event === "vask-popout:boot-query").length;
  return { host, close, shell, bootQueries, dispose };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeFakeShell();
  document.body.innerHTML = "";
});

describe("the pop-out page", () => {
  it("keeps showing 连接主窗… and stops asking when main never answers", async () => {
    vi.useFakeTimers();
    const page = mount();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(page.bootQueries()).toBe(30);
    expect(page.host.querySelector(".vask-popout-stage")?.textContent).toBe("连接主窗…");
    page.dispose();
  });

  it("closes its window when main answers that it knows no such label", async () => {
    const page = mount();
    await Promise.resolve();
    page.shell.fire("vask-popout:window-state", { label: "popout:me", tabIds: [], activeTabId: null });
    expect(page.close).toHaveBeenCalledTimes(1);
    page.dispose();
  });
});
