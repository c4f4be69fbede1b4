import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { t } from "../i18n";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import { DefenderReceipts } from "./DefenderReceipts";
import { HomeProvider } from "./homeStore";
import { createTestHomeStore } from "./homeTestKit";

const engine = useStandin("engine");
beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});
beforeEach(async () => {
  await fetch(`${engine.url}/__standin/engine-deps`, { method: "POST", body: JSON.stringify({ reset: true }) });
});
let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

describe("the exclusions this installation added", () => {
  it("lists them and takes one back only with the consent ticked, naming its receipt", async () => {
    const home = createRoot(() => createTestHomeStore(createFakeClock()));
    const offer = (await home.defender.offer("memory-runtime"))!;
    expect(await home.defender.add("memory-runtime", offer, true)).toBe(t("settings.deps.defender.added"));
    const toasts: string[] = [];
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <HomeProvider value={home}>
          <DefenderReceipts toast={(text) => toasts.push(text)} />
        </HomeProvider>
      ),
      host,
    );
    const [receipt] = home.dependencies.receipts();
    expect(receipt).toMatchObject({ itemId: "memory-runtime", scope: "/home/user/.vask/runtime" });
    expect(host.querySelector("code")!.textContent).toBe(receipt.scope);

    const openRevoke = async () => {
      host.querySelector<HTMLButtonElement>(".vask-defender-revoke")!.click();
      await expect.poll(() => host.querySelector(".vask-defender-confirm")).not.toBeNull();
    };
    await openRevoke();
    host.querySelector<HTMLButtonElement>(".vask-defender-confirm")!.click();
    await expect.poll(() => toasts).toEqual([t("settings.deps.defender.denied")]);
    expect(home.dependencies.receipts()).toHaveLength(1);

    await openRevoke();
    host.querySelector<HTMLInputElement>("input[type=checkbox]")!.click();
    host.querySelector<HTMLButtonElement>(".vask-defender-confirm")!.click();
    await expect.poll(() => toasts.at(-1)).toBe(t("settings.deps.defender.revoked"));
    const revokes = engine.role.service.log.filter((r) => r.path.endsWith("/defender/revoke"));
    expect(revokes.at(-1)!.body).toMatchObject({ receiptId: receipt.id, consent: true });
    expect(home.dependencies.receipts()).toEqual([]);
    expect(host.querySelector(".vask-defender-active")).toBeNull();
  });
});
