import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { t } from "../i18n";
import { agentApi, setCurrentWorkspace } from "../services/agent";
import { createFakeClock } from "../test-support/fakeClock";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { useStandin } from "../test-support/standin";
import { WorkspaceProvider, createWorkspaceStore } from "../workspaces/workspaceStore";
import { WorkspacePicker, pickerEntries } from "./WorkspacePicker";
import { HomeProvider } from "./homeStore";
import { createTestHomeStore } from "./homeTestKit";

const PATIENCE = { timeout: 20_000 };
const DEMO = "/home/user/projects/demo";
const engine = useStandin("engine");
const realFolder = mkdtempSync(path.join(tmpdir(), "vask-home-picker-"));
afterAll(() => rmSync(realFolder, { recursive: true, force: true }));

let dispose: (() => void) | undefined;
beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await agentApi.setWorkspace(DEMO);
});
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  removeFakeShell();
  setCurrentWorkspace(null);
});

async function showPicker() {
  const toast = vi.fn();
  const clock = createFakeClock();
  const [workspaces, home] = createRoot(() => {
    const workspaces = createWorkspaceStore({
      client: agentApi,
      setEngineWorkspace: setCurrentWorkspace,
      hub: { subscribeGlobal: () => () => undefined },
      clock,
      toast,
      openUrl: vi.fn(),
    });
    const home = createTestHomeStore(clock);
    return [workspaces, home] as const;
  });
  await workspaces.refreshWorkspace();
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <WorkspaceProvider value={workspaces}>
        <HomeProvider value={home}>
          <WorkspacePicker level={0} toast={toast} />
        </HomeProvider>
      </WorkspaceProvider>
    ),
    host,
  );
  const click = (selector: string, text?: string) => {
    const found = [...host.querySelectorAll<HTMLElement>(selector)].find((el) => !text || el.textContent === text);
    if (!found) throw new Error(`nothing matches ${selector} ${text ?? ""}`);
    found.click();
  };
  click(".vask-workspace-chip");
  return { host, toast, workspaces, click };
}

const sets = () => engine.role.service.log.filter((r) => r.method === "POST" && r.path === "/agent/workspace");

describe("the workspace picker's list", () => {
  it("puts the current workspace first and shows eight entries at most, without repeating a spelling", () => {
    const recents = ["/a", "/b/", DEMO + "/", "/c", "/d", "/e", "/f", "/g", "/h", "/i"];
    expect(pickerEntries(DEMO, recents)).toEqual([DEMO, "/a", "/b/", "/c", "/d", "/e", "/f", "/g"]);
    expect(pickerEntries(null, ["/a"])).toEqual(["/a"]);
  });
});

describe("browsing for a workspace", () => {
  it("switches to the folder the native picker returns, a real folder on disk", async () => {
    installFakeShell({ desktop_pick_workspace_folder: () => realFolder });
    const { toast, workspaces, click } = await showPicker();
    click(".vask-workspace-browse");
    await vi.waitFor(() => expect(workspaces.workspace().current).toBe(realFolder), PATIENCE);
    expect(toast).toHaveBeenCalledWith(t("workspace.switched"), "success");
  });

  it("does nothing at all when the native picker is cancelled", async () => {
    const picked = vi.fn(() => null);
    installFakeShell({ desktop_pick_workspace_folder: picked });
    const { host, toast, click } = await showPicker();
    const before = sets().length;
    click(".vask-workspace-browse");
    await vi.waitFor(() => expect(picked).toHaveBeenCalled(), PATIENCE);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.querySelector(".vask-folder-browser")).toBeNull();
    expect(toast).not.toHaveBeenCalled();
    expect(sets()).toHaveLength(before);
  });

  it.each([
    ["a failing native picker says so and opens the built-in browser", true],
    ["outside the shell the built-in browser opens directly", false],
  ])("%s; the browser walks the engine's folders and chooses one", async (_name, inShell) => {
    if (inShell)
      installFakeShell({
        desktop_pick_workspace_folder: () => {
          throw "portal unavailable";
        },
      });
    const { host, toast, workspaces, click } = await showPicker();
    click(".vask-workspace-browse");
    await vi.waitFor(() => expect(host.querySelector(".vask-folder-path")?.textContent).toBe(DEMO), PATIENCE);
    if (inShell) expect(toast).toHaveBeenCalledWith(t("workspace.nativePickFailed"), "warning");
    else expect(toast).not.toHaveBeenCalled();
    click(".vask-folder-dirs button", "docs");
    await vi.waitFor(() =>
      expect(host.querySelector(".vask-folder-empty")?.textContent).toBe(t("workspace.dirsEmpty")),
    );
    click(".vask-folder-parent");
    await vi.waitFor(() => expect(host.querySelector(".vask-folder-path")?.textContent).toBe(DEMO));
    click(".vask-folder-parent");
    await vi.waitFor(() => expect(host.querySelector(".vask-folder-path")?.textContent).toBe("/home/user/projects"));
    click(".vask-folder-choose");
    await vi.waitFor(() => expect(workspaces.workspace().current).toBe("/home/user/projects"), PATIENCE);
  });

  it("a folder that does not exist is refused with its text and the workspace stays", async () => {
    installFakeShell({ desktop_pick_workspace_folder: () => path.join(realFolder, "gone") });
    const { toast, workspaces, click } = await showPicker();
    click(".vask-workspace-browse");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith(t("workspace.invalid"), "error"), PATIENCE);
    expect(workspaces.workspace().current).toBe(DEMO);
  });
});
