import { MemoryRouter, Route, createMemoryHistory } from "@solidjs/router";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n";
import SettingsPage from "./SettingsPage";
import { type SettingsPageServices, SettingsPageServicesProvider } from "./settingsPageServices";
import { SETTINGS_SECTION_IDS, resolveSettingsSection } from "./sections";

describe("resolveSettingsSection", () => {
  it.each([
    [undefined, "providers"],
    ["", "providers"],
    ["nope", "providers"],
    ["toString", "providers"],
    ["directConnect", "mobile"],
    ["storage", "storage"],
    ["deps", "deps"],
  ] as const)("%s shows %s", (param, shown) => {
    expect(resolveSettingsSection(param)).toBe(shown);
  });
});

// Sections opened here wait forever on whatever they ask: only the frame is under test.
const pending = () => new Promise<never>(() => undefined);
const quietServices = new Proxy({} as SettingsPageServices, {
  get: () => new Proxy(pending, { get: () => pending }),
});

describe("SettingsPage", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
    setLanguage("zh", { putSetting: async () => ({}) });
  });

  function mount(path: string) {
    const history = createMemoryHistory();
    history.set({ value: path });
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <SettingsPageServicesProvider value={quietServices}>
          <MemoryRouter history={history}>
            <Route path="/settings/:section?" component={SettingsPage} />
          </MemoryRouter>
        </SettingsPageServicesProvider>
      ),
      host,
    );
    return { history, host };
  }

  it("lists every section in order, in the navigation and in the narrow select", () => {
    setLanguage("en", { putSetting: async () => ({}) });
    const { host } = mount("/settings");
    const nav = [...host.querySelectorAll<HTMLButtonElement>(".tond-settings-nav button")];
    expect(nav.map((b) => b.dataset.section)).toEqual([...SETTINGS_SECTION_IDS]);
    expect(nav[0].textContent).toBe("Dependencies");
    const options = [...host.querySelectorAll<HTMLOptionElement>(".tond-settings-select option")];
    expect(options.map((o) => o.value)).toEqual([...SETTINGS_SECTION_IDS]);
    expect(host.querySelector('[aria-current="page"]')?.getAttribute("data-section")).toBe("providers");
  });

  it("a choice replaces the history entry with the section's address", async () => {
    const { history, host } = mount("/settings/directConnect");
    expect(host.querySelector(".tond-settings-content")?.getAttribute("data-section")).toBe("mobile");
    host.querySelector<HTMLButtonElement>('.tond-settings-nav [data-section="storage"]')!.click();
    await vi.waitFor(() => expect(history.get()).toBe("/settings/storage"), { timeout: 10_000 });
    const select = host.querySelector<HTMLSelectElement>(".tond-settings-select")!;
    select.value = "mcp";
    select.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(history.get()).toBe("/settings/mcp"), { timeout: 10_000 });
    // the section's code loads on first view, which a busy machine makes slow
    await vi.waitFor(
      () => expect(host.querySelector(".tond-settings-content")?.getAttribute("data-section")).toBe("mcp"),
      { timeout: 10_000 },
    );
    // Both choices replaced the entry the page was opened on.
    history.back();
    expect(history.get()).toBe("/");
  });
});
