import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { webStorage } from "../../native/storage";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { toasts } from "../../ui/toast";
import { SettingsProvider, createSettingsStore } from "../settingsStore";
import PermissionsSection from "./PermissionsSection";
import { type PermissionRule, type RuleDecision, permissionMode, withoutRule } from "./permissionRules";

const engine = useStandin("engine");
// The stand-in answers slowly on a busy machine; the waits are for conditions, with room to spare.
const WAIT = { timeout: 8_000 };

const rule = (tool: string, decision: RuleDecision = "allow", extra: Partial<PermissionRule> = {}): PermissionRule => ({
  tool,
  decision,
  ...extra,
});

describe("permission rules", () => {
  it.each([
    [undefined, "yolo"],
    ["always-ask", "always-ask"],
    ["write", "write"],
    ["yolo", "yolo"],
    ["Write", "yolo"],
    ["ask", "yolo"],
    [1, "yolo"],
  ])("a stored mode %j shows as %s", (stored, shown) => {
    expect(permissionMode(stored)).toBe(shown);
  });

  it("deleting the second of three keeps the first and third in order; only the first equal rule goes", () => {
    const a = rule("read");
    const b = rule("bash", "deny", { cmdPattern: "rm *" });
    const c = rule("edit", "ask", { pathPattern: "src/**" });
    expect(withoutRule([a, b, c], b)).toEqual([a, c]);
    expect(withoutRule([b, b], b)).toEqual([b]);
    // a rule differing in one field is a different rule
    expect(withoutRule([a, b], { ...b, cmdPattern: "rm -rf *" })).toEqual([a, b]);
    expect(withoutRule("not a list", a)).toEqual([]);
  });
});

describe("PermissionsSection against the engine", () => {
  let dispose: (() => void) | undefined;
  let host: HTMLElement;

  beforeEach(() => {
    localStorage.clear();
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
    delete window.__VASK_DESKTOP__;
  });

  async function mount() {
    const store = createSettingsStore({ client: agentApi, storage: webStorage });
    host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <SettingsProvider value={store}>
          <PermissionsSection />
        </SettingsProvider>
      ),
      host,
    );
    await vi.waitFor(() => expect(host.querySelector(".tond-permission-modes")).not.toBeNull(), WAIT);
    return store;
  }

  const checkedMode = () => host.querySelector('[role="radio"][aria-checked="true"]')?.getAttribute("data-mode");
  const puts = () => engine.role.service.log.filter((entry) => entry.method === "PUT");

  it("an unknown stored mode shows full auto and nothing is written on load", async () => {
    engine.role.settings.set({ permissions: { mode: "paranoid" } });
    await mount();
    expect(checkedMode()).toBe("yolo");
    expect(host.textContent).toContain("暂无规则");
    expect(puts()).toEqual([]);
  });

  it("a rule added by another writer while the page is open survives a delete", async () => {
    const a = rule("read");
    const b = rule("bash", "deny", { cmdPattern: "rm *" });
    engine.role.settings.set({ permissions: { rules: [a, b] } });
    await mount();
    expect(host.querySelectorAll("tbody tr")).toHaveLength(2);
    // an approval card's "always allow" lands a deny rule behind the page's back
    const added = rule("web", "deny", { source: "always" });
    engine.role.settings.set({ permissions: { rules: [a, b, added] } });
    host.querySelectorAll<HTMLButtonElement>(".tond-permission-delete")[0].click();
    await vi.waitFor(() => expect(engine.role.settings.get()).toEqual({ permissions: { rules: [b, added] } }), WAIT);
    await vi.waitFor(() => expect(host.querySelectorAll("tbody tr")).toHaveLength(2), WAIT);
    expect(host.querySelector("tbody")!.textContent).toContain("rm *");
  });

  it("a refused switch goes back to the stored value and toasts the engine's message", async () => {
    engine.role.settings.set({ agent: { autoRetry: true } });
    await mount();
    engine.setFaults([{ method: "PUT", path: "/agent/settings", status: 500, body: { message: "disk full" } }]);
    const switches = host.querySelectorAll<HTMLButtonElement>('[role="switch"]');
    const autoRetry = switches[switches.length - 1];
    autoRetry.click();
    expect(autoRetry.getAttribute("aria-checked")).toBe("false");
    await vi.waitFor(() => expect(toasts().at(-1)).toMatchObject({ text: "disk full", level: "error" }), WAIT);
    expect(autoRetry.getAttribute("aria-checked")).toBe("true");
    expect(engine.role.settings.get()).toEqual({ agent: { autoRetry: true } });
  });

  it("a mode card writes its mode", async () => {
    engine.role.settings.set({});
    await mount();
    host.querySelector<HTMLButtonElement>('[data-mode="write"]')!.click();
    await vi.waitFor(() => expect(engine.role.settings.get()).toEqual({ permissions: { mode: "write" } }), WAIT);
    expect(checkedMode()).toBe("write");
  });
});
