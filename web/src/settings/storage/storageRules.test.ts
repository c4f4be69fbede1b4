import { describe, expect, it } from "vitest";
import {
  type StorageMove,
  canResume,
  destinationProblem,
  formatBytes,
  readStorageStatus,
  storageErrorKey,
  storageView,
} from "./storageRules";

describe("storage destinations", () => {
  it.each([
    ["", "C:\\Vask\\Data", "storage.dest.empty"],
    ["   ", "/data", "storage.dest.empty"],
    ["data/vask", "/data", "storage.dest.notAbsolute"],
    ["C:vask", "/data", "storage.dest.notAbsolute"],
    ["~/vask", "/data", "storage.dest.notAbsolute"],
    ["c:/vask/data/", "C:\\Vask\\Data", "storage.dest.sameAsCurrent"],
    ["/Data//", "/data", "storage.dest.sameAsCurrent"],
    ["D:\\vask-data", "C:\\Vask\\Data", undefined],
    ["d:/vask", "C:\\Vask\\Data", undefined],
    ["\\\\nas\\share", "/data", undefined],
    ["/mnt/data", "/data", undefined],
  ])("%j against %j: %s", (destination, current, problem) => {
    expect(destinationProblem(destination, current)).toBe(problem);
  });
});

describe("the move's view", () => {
  const move = (phase: StorageMove["phase"], error?: string): StorageMove => ({ phase, ...(error ? { error } : {}) });
  it.each<[StorageMove | undefined, string, boolean]>([
    [undefined, "idle", false],
    [move("waiting"), "moving", false],
    [move("copying"), "moving", false],
    [move("verifying"), "moving", false],
    [move("switching"), "moving", false],
    [move("done"), "done", false],
    [move("failed", "io_error"), "failed", true],
    [move("failed", "insufficient_disk_space"), "failed", false],
    [move("failed", "cancelled"), "interrupted", true],
    [move("cancelled"), "interrupted", true],
  ])("%j shows %s (resume offered: %s)", (shown, view, resume) => {
    expect(storageView(shown, false)).toBe(view);
    expect(canResume(shown)).toBe(resume);
  });

  it("a pending confirmation wins over any phase", () => {
    expect(storageView(move("copying"), true)).toBe("confirm");
  });
});

describe("storage answers", () => {
  it("reads the root from location, or the top level of older daemons", () => {
    expect(readStorageStatus({ location: { root: "/a", previousRoots: ["/b", 3] }, move: null })).toEqual({
      root: "/a",
      previousRoots: ["/b"],
    });
    expect(readStorageStatus({ root: "/old" }).root).toBe("/old");
    expect(readStorageStatus({ root: "/x", move: { phase: "copying", copiedBytes: 5 } }).move).toEqual({
      phase: "copying",
      copiedBytes: 5,
    });
  });

  it.each([
    ["insufficient_disk_space", "storage.error.insufficientDiskSpace"],
    ["Error: not_found", "storage.error.notFound"],
    ["resource_generation_changed", "storage.error.generationChanged"],
    ["uninstall_before_purge", "storage.error.uninstallBeforePurge"],
    ["destination_required", "storage.error.destinationRequired"],
    ["http_502", "storage.error.unknown"],
    ["toString", "storage.error.unknown"],
  ])("error %s reads as %s", (code, key) => {
    expect(storageErrorKey(code)).toBe(key);
  });

  it.each<[unknown, string]>([
    [undefined, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [-1, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KiB"],
    [1536, "1.5 KiB"],
    [100 * 1024, "100 KiB"],
    [5 * 1024 ** 3, "5.0 GiB"],
    [2048 * 1024 ** 4, "2048 TiB"],
  ])("%s bytes show as %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
