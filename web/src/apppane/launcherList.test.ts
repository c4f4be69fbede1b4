import { describe, expect, it } from "vitest";
import type { AppRecord } from "../miniapps/appRecord";
import { USAGE_COUNT_KEY, countAppOpened, launcherCandidates, launcherRows, readUsageCounts } from "./launcherList";

const app = (id: string, status: string, installedAt: number, name = id, ui = true): AppRecord => ({
  manifest: { id, name, ...(ui ? { ui: { entry: "index.html" } } : {}) },
  status,
  installedAt,
});

describe("the launcher list", () => {
  it("orders favourites by use then name, then the three newest installs, then the rest by use", () => {
    const apps = [
      app("front", "foreground", 900),
      app("no-ui", "stopped", 900, "no-ui", false),
      app("disabled", "disabled", 900),
      app("fav-old", "stopped", 1, "Écho"),
      app("fav-used", "background", 2, "zeta"),
      app("fav-b", "stopped", 3, "echo b"),
      app("new1", "stopped", 500),
      app("new2", "background", 400),
      app("new3", "stopped", 300),
      app("old-busy", "stopped", 100),
      app("old-quiet", "stopped", 101),
    ];
    const favorites = new Set(["fav-old", "fav-used", "fav-b"]);
    const usage = { "fav-used": 5, "old-busy": 50, new3: 0 };
    expect(launcherCandidates(apps, (id) => favorites.has(id), usage).map((a) => a.manifest!.id)).toEqual([
      "fav-used",
      "fav-old",
      "fav-b",
      "new1",
      "new2",
      "new3",
      "old-busy",
      "old-quiet",
    ]);
  });

  it("shows 29 rows and 更多 (2) for 31 candidates, and all of them expanded", () => {
    const candidates = Array.from({ length: 31 }, (_, i) => i);
    expect(launcherRows(candidates, false)).toEqual({ rows: candidates.slice(0, 29), more: 2 });
    expect(launcherRows(candidates, true)).toEqual({ rows: candidates, more: 0 });
    expect(launcherRows(candidates.slice(0, 30), false).more).toBe(0);
  });

  it("counts an opened app, reading anything but an object as no counts", () => {
    const map = new Map([[USAGE_COUNT_KEY, "[1,2]"]]);
    const storage = { readText: (k: string) => map.get(k), writeText: (k: string, v: string) => void map.set(k, v) };
    expect(readUsageCounts(storage)).toEqual({});
    countAppOpened(storage, "notes");
    countAppOpened(storage, "notes");
    expect(readUsageCounts(storage)).toEqual({ notes: 2 });
  });
});
