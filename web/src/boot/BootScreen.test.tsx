import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import { BootScreen, RUNTIME_INFO_KEYS, type DesktopRuntimeInfo } from "./BootScreen";
import { DRAG_REGION_ATTRIBUTE, type VaskShell } from "../shell/contract";

const INFO: DesktopRuntimeInfo = {
  daemonUrl: "http://127.0.0.1:23481",
  engineUrl: "http://127.0.0.1:5233",
  environment: "beta",
  appVersion: "1.0.25",
  accountBaseUrl: "https://account.example.test",
  vaskServerBaseUrl: "https://server.example.test",
  marketplaceUrl: "https://market.example.test",
};

function fakeShell(invoke: VaskShell["invoke"]): VaskShell {
  const unlisten = async () => () => {};
  return {
    invoke,
    listen: unlisten,
    emit: async () => {},
    emitTo: async () => {},
    window: { label: "main", onResized: unlisten, onScaleChanged: unlisten, onFocusChanged: unlisten },
  };
}

let root: HTMLDivElement;
let dispose: () => void;

function mount() {
  dispose = render(() => <BootScreen />, root);
}

async function settled() {
  await vi.waitFor(() => expect(document.documentElement.dataset.boot).toBeDefined());
}

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  delete document.documentElement.dataset.boot;
  performance.clearMarks();
});

afterEach(() => {
  dispose?.();
  root.remove();
  delete window.__VASK_SHELL__;
});

describe("BootScreen", () => {
  it("asks the shell for the runtime info and shows every key, then marks the boot", async () => {
    const invoke = vi.fn(async () => INFO) as unknown as VaskShell["invoke"];
    window.__VASK_SHELL__ = fakeShell(invoke);
    mount();
    await settled();

    expect(invoke).toHaveBeenCalledWith("desktop_runtime_info");
    const rows = [...root.querySelectorAll("tr")].map((tr) => [
      tr.querySelector("th")!.textContent,
      tr.querySelector("td")!.textContent,
    ]);
    expect(rows).toEqual(RUNTIME_INFO_KEYS.map((k) => [k, INFO[k]]));
    expect(document.documentElement.dataset.boot).toBe("ready");
    expect(performance.getEntriesByName("vask-boot", "mark")).toHaveLength(1);
    expect(root.querySelector(`[${DRAG_REGION_ATTRIBUTE}]`)).not.toBeNull();
  });

  it("shows the command's error text when the call is rejected, without marking the boot", async () => {
    window.__VASK_SHELL__ = fakeShell(() => Promise.reject("state unavailable: lock busy"));
    mount();
    await settled();

    expect(root.querySelector("[role=alert]")!.textContent).toContain("state unavailable: lock busy");
    expect(root.querySelector("table")).toBeNull();
    expect(document.documentElement.dataset.boot).toBe("error");
    expect(performance.getEntriesByName("vask-boot", "mark")).toHaveLength(0);
  });

  it("says so in a plain browser, where no shell was injected", async () => {
    mount();
    await settled();

    expect(root.textContent).toContain("Not running inside the Vask desktop shell");
    expect(root.querySelector("table")).toBeNull();
    expect(document.documentElement.dataset.boot).toBe("no-shell");
    expect(root.querySelector(`[${DRAG_REGION_ATTRIBUTE}]`)).not.toBeNull();
  });
});
