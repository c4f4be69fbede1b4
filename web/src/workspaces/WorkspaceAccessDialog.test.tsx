import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WindowPlatform } from "../chrome/platform";
import { agentApi, setCurrentWorkspace } from "../services/agent";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import { WorkspaceAccessDialog } from "./WorkspaceAccessDialog";
import { FULL_DISK_ACCESS_SETTINGS_URL, WorkspaceProvider, createWorkspaceStore } from "./workspaceStore";

const engine = useStandin("engine");
const denyAccess = (accessDenied: boolean) =>
  fetch(`${engine.url}/__standin/engine-workspace`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ accessDenied }),
  });

let dispose: (() => void) | undefined;
beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await agentApi.setWorkspace("/home/user/projects/demo");
  await denyAccess(true);
});
afterEach(async () => {
  dispose?.();
  setCurrentWorkspace(null);
  await denyAccess(false);
});

async function showDenied(platform: WindowPlatform) {
  const toast = vi.fn();
  const openUrl = vi.fn();
  const store = createRoot(() =>
    createWorkspaceStore({
      client: agentApi,
      setEngineWorkspace: setCurrentWorkspace,
      hub: { subscribeGlobal: () => () => undefined },
      clock: createFakeClock(),
      toast,
      openUrl,
    }),
  );
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <WorkspaceProvider value={store}>
        <WorkspaceAccessDialog platform={platform} />
      </WorkspaceProvider>
    ),
    host,
  );
  await store.refreshWorkspace();
  await vi.waitFor(() => expect(document.querySelector('[role="alertdialog"]')).not.toBeNull());
  const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('[role="alertdialog"] button')];
  const button = (label: string) => buttons().find((b) => b.textContent === label);
  return { store, toast, openUrl, buttons, button };
}

describe("the workspace-access dialog", () => {
  it("outside macOS offers dismissing and the relocation, which switches and closes it", async () => {
    const { store, toast, buttons, button } = await showDenied("linux");
    expect(buttons().map((b) => b.textContent)).toEqual(["知道了", "迁到 ~/vask-workspace"]);
    expect(document.activeElement).toBe(button("知道了"));
    await denyAccess(false);
    button("迁到 ~/vask-workspace")!.click();
    await vi.waitFor(() => expect(document.querySelector('[role="alertdialog"]')).toBeNull());
    expect(store.workspace().current).toBe("/home/user/vask-workspace");
    expect(toast).toHaveBeenCalledWith("工作区已切换", "success");
  });

  it("on macOS also opens the system's privacy settings; dismissing clears the problem", async () => {
    const { store, openUrl, button } = await showDenied("macos");
    button("打开系统设置")!.click();
    expect(openUrl).toHaveBeenCalledWith(FULL_DISK_ACCESS_SETTINGS_URL);
    button("知道了")!.click();
    expect(store.accessProblem()).toBeNull();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });
});
