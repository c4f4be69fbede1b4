import { render } from "solid-js/web";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DisplayPreferencesProvider, createDisplayPreferences } from "../../display/displayPreferences";
import { type PaletteStore, PaletteProvider, createPaletteStore } from "../../display/paletteStore";
import { t } from "../../i18n";
import { webStorage } from "../../native/storage";
import { agentApi } from "../../services/agent";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import { toasts } from "../../ui/toast";
import { type SettingsPageServices, SettingsPageServicesProvider } from "../settingsPageServices";
import { SettingsProvider, createSettingsStore } from "../settingsStore";
import DisplaySection from "./DisplaySection";
import { THEME_IMPORT_MAX_BYTES, importThemeFile } from "./themes";

const engine = useStandin("engine");
// The stand-in answers slowly on a busy machine; the waits are for conditions, with room to spare.
const WAIT = { timeout: 8_000 };

beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});

describe("theme import", () => {
  it("a file one byte over 256 KiB is refused without a request", async () => {
    const toast = vi.fn();
    const file = new Blob(["x".repeat(THEME_IMPORT_MAX_BYTES + 1)]);
    expect(await importThemeFile(file, { client: agentApi, reload: vi.fn(), toast })).toBeUndefined();
    expect(toast).toHaveBeenCalledWith("主题文件超过 256KB 上限", "error");
    expect(engine.role.service.log.filter((r) => r.path === "/agent/themes/import")).toEqual([]);
  });

  it("a refused file says why after the fixed text", async () => {
    const toast = vi.fn();
    const reload = vi.fn();
    expect(await importThemeFile(new Blob(["not json"]), { client: agentApi, reload, toast })).toBeUndefined();
    expect(toast).toHaveBeenCalledWith("主题导入失败：theme is not JSON", "error");
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("DisplaySection against the engine", () => {
  let dispose: (() => void) | undefined;
  let host: HTMLElement;
  let palettes: PaletteStore;
  beforeEach(() => {
    localStorage.clear();
    engine.role.settings.set({ display: { theme: "paper" } });
  });
  afterEach(() => {
    dispose?.();
    palettes.dispose();
    document.body.innerHTML = "";
  });

  /** The window's stores, as the page makes them at start. */
  function stores() {
    const settings = createSettingsStore({ client: agentApi, storage: webStorage });
    const display = createDisplayPreferences({ settings, root: document.createElement("div") });
    palettes = createPaletteStore({
      settings,
      client: agentApi,
      toast: vi.fn(),
      root: document.createElement("div"),
      win: window,
      resolvedBase: () => "dark",
    });
    return { settings, display, palettes };
  }

  function mount(made = stores()) {
    const { settings, display } = made;
    const services = {
      engine: agentApi,
      openPath: async () => true,
      clock: createFakeClock(),
    } as unknown as SettingsPageServices;
    host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <SettingsProvider value={settings}>
          <DisplayPreferencesProvider value={display}>
            <SettingsPageServicesProvider value={services}>
              <PaletteProvider value={palettes}>
                <DisplaySection />
              </PaletteProvider>
            </SettingsPageServicesProvider>
          </DisplayPreferencesProvider>
        </SettingsProvider>
      ),
      host,
    );
  }
  const themeReads = () => engine.role.service.log.filter((r) => r.method === "GET" && r.path === "/agent/themes");

  it("shows the window's list without reading it again; the refresh button reads it", async () => {
    const made = stores();
    const before = themeReads().length;
    await made.palettes.initialise();
    expect(themeReads()).toHaveLength(before + 1);
    mount(made);
    await vi.waitFor(() => expect(tile("paper")?.getAttribute("aria-checked")).toBe("true"), WAIT);
    expect(themeReads()).toHaveLength(before + 1);
    engine.setFaults([{ method: "GET", path: "/agent/themes", status: 500 }]);
    [...host.querySelectorAll<HTMLButtonElement>(".tond-settings-section-actions button")].at(-1)!.click();
    await vi.waitFor(() => expect(toasts().at(-1)?.text).toBe(t("settings.loadFailed")), WAIT);
    expect(themeReads()).toHaveLength(before + 2);
    expect(tile("paper")).not.toBeNull();
    engine.setFaults([]);
  });

  const tile = (id: string) => host.querySelector<HTMLButtonElement>(`.tond-theme-tile[data-theme="${id}"]`)!;

  it("marks the stored theme, disables a corrupted one, and a tile writes display.theme", async () => {
    mount();
    await vi.waitFor(() => expect(tile("paper")?.getAttribute("aria-checked")).toBe("true"), WAIT);
    expect(tile("paper").textContent).toContain("纸张");
    expect(tile("broken-neon").disabled).toBe(true);
    expect(tile("broken-neon").textContent).toContain("unexpected end of input");
    tile("charcoal").click();
    expect(palettes.current()).toBe("charcoal");
    await vi.waitFor(() => expect(engine.role.settings.get()).toEqual({ display: { theme: "charcoal" } }), WAIT);
    expect(tile("charcoal").getAttribute("aria-checked")).toBe("true");
  });

  it("an imported theme is listed and chosen", async () => {
    mount();
    await vi.waitFor(() => expect(tile("paper")).not.toBeNull(), WAIT);
    const input = host.querySelector<HTMLInputElement>('input[type="file"]')!;
    const file = new File(['{"name":"Forest"}'], "forest.json", { type: "application/json" });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    input.dispatchEvent(new Event("change"));
    await vi.waitFor(
      () => expect((engine.role.settings.get().display as { theme: string }).theme).toMatch(/^theme_/),
      WAIT,
    );
    const id = (engine.role.settings.get().display as { theme: string }).theme;
    await vi.waitFor(() => expect(tile(id)?.getAttribute("aria-checked")).toBe("true"), WAIT);
    expect(tile(id).textContent).toContain("Forest");
    expect(palettes.current()).toBe(id);
    expect(palettes.userThemes().map((theme) => theme.id)).toContain(id);
  });
});
