import { createRoot } from "solid-js";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { storageApi } from "../../services/daemon/storage";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import { STORAGE_POLL_MS, createStorageStore } from "./storageStore";

const daemon = useStandin("daemon");

beforeAll(() => {
  window.__VASK_DESKTOP__ = { daemonUrl: daemon.url };
});
afterAll(() => {
  delete window.__VASK_DESKTOP__;
});
beforeEach(async () => {
  daemon.role.storage.reset();
  daemon.role.storage.state.stepMs = 20;
});

function open() {
  const clock = createFakeClock();
  const toast = vi.fn();
  const store = createRoot(() => createStorageStore({ client: storageApi, clock, toast }));
  /** Moves the poll on until the condition holds. */
  const pollUntil = (check: () => void) =>
    vi.waitFor(async () => {
      await clock.advance(STORAGE_POLL_MS);
      check();
    });
  return { store, clock, toast, pollUntil };
}

describe("the storage mover against the daemon", () => {
  it("loads the root, its free space and the apps, then moves through the phases to done", async () => {
    const { store, toast, pollUntil } = open();
    await store.reload();
    expect(store.status()?.root).toBe("/home/user/.vask");
    expect(store.freeBytes()).toBe(53_687_091_200);
    expect(store.view()).toBe("idle");

    store.askToMove();
    expect(store.view()).toBe("confirm");
    expect(await store.move("  /mnt/data ")).toBe(true);
    expect(store.view()).toBe("moving");
    expect(daemon.role.service.log.find((r) => r.path === "/storage/move")?.body).toEqual({ destination: "/mnt/data" });
    await pollUntil(() => expect(store.view()).toBe("done"));
    expect(store.status()).toMatchObject({ root: "/mnt/data", previousRoots: ["/home/user/.vask"] });
    expect(toast).toHaveBeenCalledWith("数据已迁移到新位置", "success");
    store.dispose();
  });

  it("a move without disk space fails, offers no resume, and can be discarded", async () => {
    daemon.role.storage.state.failNext = "insufficient_disk_space";
    const { store, toast, pollUntil } = open();
    await store.reload();
    await store.move("/mnt/small");
    await pollUntil(() => expect(store.view()).toBe("failed"));
    expect(store.status()?.move?.error).toBe("insufficient_disk_space");
    await store.resume();
    expect(toast).toHaveBeenLastCalledWith("目标磁盘空间不足——请先腾出空间再重新发起", "warning");
    await store.discard();
    expect(store.view()).toBe("idle");
    store.dispose();
  });

  it("a cancelled move is interrupted and resumes", async () => {
    daemon.role.storage.state.stepMs = 60_000;
    const { store, toast } = open();
    await store.reload();
    await store.move("/mnt/data");
    await store.cancel();
    expect(toast).toHaveBeenLastCalledWith("已取消迁移", "success");
    expect(store.view()).toBe("interrupted");
    await store.resume();
    expect(toast).toHaveBeenLastCalledWith("已继续迁移", "success");
    expect(store.view()).toBe("moving");
    store.dispose();
  });

  it("purging an installed app's data says to uninstall it first", async () => {
    const { store, toast } = open();
    expect(await store.purge("installed.notes")).toBe(false);
    expect(toast).toHaveBeenLastCalledWith("请先卸载该 App，再彻底删除其数据", "warning");
    expect(await store.purge("scratch")).toBe(true);
    expect(toast).toHaveBeenLastCalledWith("数据已删除", "success");
  });
});
