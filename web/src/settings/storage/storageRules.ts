import { type TextKey } from "../../i18n";
import { isRecord } from "../../shared/json";

export type MovePhase = "waiting" | "copying" | "verifying" | "switching" | "done" | "failed" | "cancelled";

export interface StorageMove {
  phase: MovePhase;
  error?: string;
  copiedBytes?: number;
  verifiedFiles?: number;
}

export interface StorageStatus {
  root: string;
  previousRoots: string[];
  move?: StorageMove;
}

const PHASES = new Set<unknown>(["waiting", "copying", "verifying", "switching", "done", "failed", "cancelled"]);

/** The status answer; older daemons give the root at the top level. */
export function readStorageStatus(answer: unknown): StorageStatus {
  const body = isRecord(answer) ? answer : {};
  const location = isRecord(body.location) ? body.location : {};
  const root = typeof location.root === "string" ? location.root : typeof body.root === "string" ? body.root : "";
  const previous = Array.isArray(location.previousRoots) ? location.previousRoots : [];
  const status: StorageStatus = { root, previousRoots: previous.filter((p): p is string => typeof p === "string") };
  const move = body.move;
  if (isRecord(move) && PHASES.has(move.phase)) {
    status.move = { phase: move.phase as MovePhase };
    if (typeof move.error === "string" && move.error) status.move.error = move.error;
    if (typeof move.copiedBytes === "number") status.move.copiedBytes = move.copiedBytes;
    if (typeof move.verifiedFiles === "number") status.move.verifiedFiles = move.verifiedFiles;
  }
  return status;
}

/** Free space of the current root, from the stats answer. */
export function currentFreeBytes(answer: unknown): number | undefined {
  const inventory = isRecord(answer) && isRecord(answer.inventory) ? answer.inventory : {};
  const roots = Array.isArray(inventory.roots) ? inventory.roots : [];
  const current = roots.find((root) => isRecord(root) && root.role === "current");
  return isRecord(current) && typeof current.freeBytes === "number" ? current.freeBytes : undefined;
}

export type StorageView = "idle" | "confirm" | "moving" | "done" | "failed" | "interrupted";

export function storageView(move: StorageMove | undefined, confirming: boolean): StorageView {
  if (confirming) return "confirm";
  switch (move?.phase) {
    case "waiting":
    case "copying":
    case "verifying":
    case "switching":
      return "moving";
    case "done":
      return "done";
    case "failed":
      return move.error === "cancelled" ? "interrupted" : "failed";
    case "cancelled":
      return "interrupted";
    default:
      return "idle";
  }
}

/** Resuming helps unless the destination lacked space: that needs another destination. */
export const canResume = (move: StorageMove | undefined) =>
  !!move && (move.phase === "cancelled" || (move.phase === "failed" && move.error !== "insufficient_disk_space"));

const normalise = (path: string) => path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();

/** Why a destination cannot be used, as a text key; undefined when it can. */
export function destinationProblem(destination: string, currentRoot: string): TextKey | undefined {
  const value = destination.trim();
  if (!value) return "storage.dest.empty";
  if (!/^[a-zA-Z]:[\\/]/.test(value) && !value.startsWith("\\\\") && !value.startsWith("/"))
    return "storage.dest.notAbsolute";
  if (currentRoot && normalise(value) === normalise(currentRoot)) return "storage.dest.sameAsCurrent";
  return undefined;
}

const ERROR_KEYS: Readonly<Record<string, TextKey>> = {
  insufficient_disk_space: "storage.error.insufficientDiskSpace",
  destination_required: "storage.error.destinationRequired",
  uninstall_before_purge: "storage.error.uninstallBeforePurge",
  not_found: "storage.error.notFound",
  resource_generation_changed: "storage.error.generationChanged",
};

/** The text key of a daemon storage error code. */
export function storageErrorKey(error: string): TextKey {
  const code = error.replace(/^Error:\s*/, "").trim();
  return Object.hasOwn(ERROR_KEYS, code) ? ERROR_KEYS[code] : "storage.error.unknown";
}

const UNITS = ["KiB", "MiB", "GiB", "TiB"];

export function formatBytes(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 100 ? Math.round(value) : value.toFixed(1)} ${UNITS[unit]}`;
}
