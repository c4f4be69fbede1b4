import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { agentApi } from "../../services/agent";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import { t } from "../../i18n";
import { createMemoryBanks } from "./memoryBanks";

const engine = useStandin("engine");

beforeEach(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await fetch(`${engine.url}/__standin/engine-memory`, { method: "POST", body: JSON.stringify({ reset: true }) });
});
afterEach(() => vi.restoreAllMocks());

function setup() {
  const toast = vi.fn();
  const download = vi.fn();
  const clock = createFakeClock(new Date(2026, 2, 7, 9, 30).getTime());
  const banks = createMemoryBanks({ client: agentApi, toast, clock, download });
  return { toast, download, banks };
}

describe("memory banks against the stand-in", () => {
  it("refuses a short phone without asking, says when nobody is found, and invites a found user", async () => {
    const { toast, banks } = setup();
    const search = vi.spyOn(agentApi, "memorySearchUser");
    expect(await banks.lookup("12345")).toBeUndefined();
    expect(search).not.toHaveBeenCalled();
    expect(toast).toHaveBeenLastCalledWith(t("settings.memory.hs.banks.phoneInvalid"), "warning");
    expect(await banks.lookup("138 0000 0002")).toBeUndefined();
    expect(toast).toHaveBeenLastCalledWith(t("settings.memory.hs.banks.phoneNotFound"), "warning");
    const user = await banks.lookup("+86 138-0000-0001");
    expect(user).toEqual({ userId: "30003", name: "小明" });
    expect(await banks.invite("u10001:team-docs", user!, "write")).toBe(true);
    const members = await banks.members("u10001:team-docs");
    expect(members?.members).toContainEqual({ userId: "30003", role: "write", pending: true });
  });

  it("keeps the recall set as the engine answers it, and names a deleted current bank", async () => {
    const { toast, banks } = setup();
    await banks.load();
    expect(banks.recallSet()).toEqual(["rud"]);
    await banks.toggleRecall("u10001:team-docs");
    expect(banks.recallSet()).toEqual(["rud", "u10001:team-docs"]);
    await banks.remove("u10001:team-docs", "team-docs");
    expect(toast).toHaveBeenLastCalledWith(t("settings.memory.hs.banks.deletedCurrent"), "success");
    expect(banks.own().map((b) => b.id)).toEqual(["rud"]);
    expect(banks.recallSet()).toEqual(["rud"]);
  });

  it("exports as a dated file, and imports only valid JSON", async () => {
    const { toast, download, banks } = setup();
    await banks.exportBank("rud");
    expect(download).toHaveBeenCalledWith("memory-rud-20260307.json", expect.objectContaining({ bank: "rud" }));
    const importing = vi.spyOn(agentApi, "importMemoryBank");
    await banks.importInto("rud", "{not json");
    expect(importing).not.toHaveBeenCalled();
    expect(toast).toHaveBeenLastCalledWith(t("settings.memory.hs.banks.importInvalid"), "error");
    await banks.importInto("rud", JSON.stringify({ items: [{ id: "m1" }, { id: "m9" }] }));
    expect(toast).toHaveBeenLastCalledWith(
      t("settings.memory.hs.banks.importDone", { imported: 1, skipped: 1 }),
      "success",
    );
  });
});
