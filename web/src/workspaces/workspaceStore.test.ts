import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { agentApi, getCurrentWorkspace, setCurrentWorkspace } from "../services/agent";
import type { EngineEvent } from "../sessions/engineEvent";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import {
  type WorkspaceMetaChanges,
  type WorkspaceMetaEntry,
  createWorkspaceStore,
  patchMetaEntry,
} from "./workspaceStore";

const engine = useStandin("engine");
const DEMO = "/home/user/projects/demo";
const NOTES = "/home/user/projects/notes";
const DENIED = { ok: false, code: "workspace.permission_denied", message: "blocked", relocatePath: "/home/user" };

function openStore() {
  const clock = createFakeClock();
  const handlers = new Set<(event: EngineEvent) => unknown>();
  const hub = {
    subscribeGlobal(handler: (event: EngineEvent) => unknown) {
      handlers.add(handler);
      return () => void handlers.delete(handler);
    },
  };
  const toast = vi.fn();
  const openUrl = vi.fn();
  const store = createRoot(() =>
    createWorkspaceStore({ client: agentApi, setEngineWorkspace: setCurrentWorkspace, hub, clock, toast, openUrl }),
  );
  const emit = (type: string) => [...handlers].forEach((handler) => handler({ type, data: {} }));
  return { store, clock, handlers, emit, toast, openUrl };
}

const reads = (path: string, method = "GET") =>
  engine.role.service.log.filter((r) => r.path === path && r.method === method).length;

beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  setCurrentWorkspace(null);
  await agentApi.setWorkspace(DEMO);
});
afterEach(() => setCurrentWorkspace(null));

describe("reading and switching", () => {
  it("a read sets the engine client's workspace and tells the listeners; a failed one keeps the state", async () => {
    const { store } = openStore();
    const told: (string | null)[] = [];
    store.onWorkspaceChange((current) => told.push(current));
    const state = await store.refreshWorkspace();
    expect(state?.current).toBe(DEMO);
    expect(getCurrentWorkspace()).toBe(DEMO);
    expect(told).toEqual([DEMO]);

    engine.setFaults([{ path: "/agent/workspace", method: "GET", status: 500 }]);
    expect(await store.refreshWorkspace()).toBeUndefined();
    expect(store.loadError()).toBe(true);
    expect(store.workspace().current).toBe(DEMO);
    expect(told).toEqual([DEMO]);
  });

  it("a switch sets the engine's workspace, then re-reads, falling back to the set call's answer", async () => {
    const { store } = openStore();
    engine.setFaults([{ path: "/agent/workspace", method: "GET", status: 500, times: 1 }]);
    const state = await store.switchWorkspace(NOTES);
    expect(state.current).toBe(NOTES);
    expect(state.recents[0]).toBe(NOTES);
    expect(getCurrentWorkspace()).toBe(NOTES);
    expect(store.loadError()).toBe(false);

    await expect(store.switchWorkspace("/nowhere")).rejects.toThrow("no such folder");
    expect(store.workspace().current).toBe(NOTES);
    expect(getCurrentWorkspace()).toBe(NOTES);
  });

  it("a forgotten recent leaves the list at once and at the engine", async () => {
    const { store } = openStore();
    await store.refreshWorkspace();
    await store.forgetRecentWorkspace(NOTES + "/");
    expect(store.workspace().recents).not.toContain(NOTES);
    expect((await agentApi.getWorkspace()).recents).not.toContain(NOTES);
  });
});

describe("workspace marks", () => {
  it.each<[string, WorkspaceMetaEntry | undefined, WorkspaceMetaChanges, WorkspaceMetaEntry | undefined]>([
    ["adds a field", undefined, { pinned: 5 }, { pinned: 5 }],
    ["keeps the other fields", { pinned: 5 }, { folded: true }, { pinned: 5, folded: true }],
    ["clears a field given null", { pinned: 5, folded: true }, { pinned: null }, { folded: true }],
    ["clears a field given undefined", { folded: true, removed: false }, { folded: undefined }, { removed: false }],
    ["drops an entry left empty", { pinned: 5 }, { pinned: null }, undefined],
  ])("%s", (_name, before, changes, after) => {
    expect(patchMetaEntry(before, changes)).toEqual(after);
  });

  it("shows an edit at once under any spelling of the path, and the engine keeps it", async () => {
    const { store } = openStore();
    await store.refreshWorkspace();
    const edit = store.updateWorkspaceMeta(NOTES + "/", { pinned: 7, folded: true });
    expect(store.metaFor(NOTES)).toEqual({ pinned: 7, folded: true });
    await edit;
    await store.updateWorkspaceMeta(NOTES, { folded: null });
    await store.refreshWorkspace();
    expect(store.metaFor(NOTES + "//")).toEqual({ pinned: 7 });
  });

  it("a refused edit restores the marks it changed and raises the engine's error", async () => {
    const { store } = openStore();
    await store.refreshWorkspace();
    await store.updateWorkspaceMeta(DEMO, { pinned: 1 });
    engine.setFaults([
      { path: "/agent/workspace/meta", status: 409, body: { error: { code: "meta.busy", message: "try later" } } },
    ]);
    const edit = store.updateWorkspaceMeta(DEMO, { pinned: null, removed: true });
    expect(store.metaFor(DEMO)).toEqual({ removed: true });
    await expect(edit).rejects.toMatchObject({ code: "meta.busy", message: "try later" });
    expect(store.metaFor(DEMO)).toEqual({ pinned: 1 });
  });
});

describe("the engine's workspace.changed events", () => {
  it("read the workspace once, a second after the last of them, while anyone listens", async () => {
    const { store, clock, handlers, emit } = openStore();
    const releaseFrame = store.listenForWorkspaceChanges();
    const releaseOther = store.listenForWorkspaceChanges();
    expect(handlers.size).toBe(1);
    const before = reads("/agent/workspace");
    emit("workspace.changed");
    await clock.advance(600);
    emit("session.updated");
    emit("workspace.changed");
    await clock.advance(999);
    expect(reads("/agent/workspace")).toBe(before);
    await clock.advance(1);
    await vi.waitFor(() => expect(reads("/agent/workspace")).toBe(before + 1));

    releaseFrame();
    releaseFrame();
    expect(handlers.size).toBe(1);
    emit("workspace.changed");
    releaseOther();
    expect(handlers.size).toBe(0);
    expect(clock.pending).toBe(0);
  });
});

describe("the workspace-access problem", () => {
  it("follows the probe each read runs, leaving a raised problem to the user", async () => {
    const { store } = openStore();
    engine.setFaults([{ path: "/agent/workspace/access", status: 200, body: DENIED }]);
    await store.refreshWorkspace();
    await vi.waitFor(() => expect(store.accessProblem()).not.toBeNull());
    expect(store.accessProblem()).toEqual({ message: "blocked", relocatePath: "/home/user", source: "probe" });

    engine.setFaults([]);
    await store.refreshWorkspace();
    await vi.waitFor(() => expect(store.accessProblem()).toBeNull());

    store.raiseWorkspaceAccessProblem("session creation refused");
    expect(store.accessProblem()).toEqual({ message: "session creation refused", relocatePath: "", source: "raise" });
    await store.refreshWorkspace();
    await vi.waitFor(() => expect(reads("/agent/workspace/access")).toBeGreaterThanOrEqual(3));
    // one more round trip, so the probe's answer has been read by the time of the check
    await agentApi.getWorkspace();
    expect(store.accessProblem()?.source).toBe("raise");
  });

  it("a raised problem learns its relocate path, and relocating switches there and says so", async () => {
    const { store, toast } = openStore();
    await store.refreshWorkspace();
    engine.setFaults([{ path: "/agent/workspace/access", status: 200, body: { ...DENIED, relocatePath: NOTES } }]);
    store.raiseWorkspaceAccessProblem("denied");
    await vi.waitFor(() => expect(store.accessProblem()?.relocatePath).toBe(NOTES));
    engine.setFaults([]);
    await store.relocateWorkspace();
    expect(store.workspace().current).toBe(NOTES);
    expect(store.accessProblem()).toBeNull();
    expect(toast).toHaveBeenCalledWith("工作区已切换", "success");
  });

  it("a failed relocation keeps the problem and shows why", async () => {
    const { store, toast } = openStore();
    engine.setFaults([{ path: "/agent/workspace/access", status: 200, body: { ...DENIED, relocatePath: "/gone" } }]);
    await store.refreshWorkspace();
    await vi.waitFor(() => expect(store.accessProblem()).not.toBeNull());
    await store.relocateWorkspace();
    expect(store.accessProblem()?.relocatePath).toBe("/gone");
    expect(toast).toHaveBeenCalledWith("迁移工作区失败：no such folder", "error");
  });
});
