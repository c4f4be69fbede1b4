import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { t } from "../i18n";
import { createFakeClock } from "../test-support/fakeClock";
import { useStandin } from "../test-support/standin";
import type { DependencyItem } from "./dependencies";
import { HomeProvider } from "./homeStore";
import { createTestHomeStore } from "./homeTestKit";
import { FailureDetails } from "./MemoryBanner";

const engine = useStandin("engine");
beforeAll(async () => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  await fetch(`${engine.url}/__standin/engine-deps`, { method: "POST", body: JSON.stringify({ reset: true }) });
});
let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const failed: DependencyItem = {
  id: "memory-runtime",
  label: "Memory runtime",
  state: "failed",
  disk: { path: "/home/u/.tond", freeBytes: 3.5 * 1024 * 1024 },
  sources: [],
};

function mount(copy: (text: string) => Promise<boolean>) {
  const home = createRoot(() => createTestHomeStore(createFakeClock(), { copy }));
  const toasts: Array<[string, string]> = [];
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <HomeProvider value={home}>
        <FailureDetails item={failed} toast={(text, tone) => toasts.push([text, tone])} />
      </HomeProvider>
    ),
    host,
  );
  return { host, toasts };
}

describe("a failed memory dependency's details", () => {
  it("names the free space of its disk", () => {
    const { host } = mount(async () => true);
    expect(host.textContent).toContain(`/home/u/.tond · ${t("settings.deps.disk", { free: "3.5 MiB" })}`);
  });

  it.each([
    [true, "settings.deps.copied", "success"],
    [false, "settings.deps.copyFailed", "error"],
  ] as const)("tells whether copying the repair instructions worked (%s)", async (works, key, tone) => {
    const { host, toasts } = mount(async () => works);
    host.querySelector<HTMLButtonElement>(".vask-dep-copy")!.click();
    await expect.poll(() => toasts).toEqual([[t(key), tone]]);
  });
});
