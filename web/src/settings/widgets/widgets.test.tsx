import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { toasts } from "../../ui/toast";
import { createFakeClock } from "../../test-support/fakeClock";
import { type SettingsPageServices, SettingsPageServicesProvider } from "../settingsPageServices";
import { OpenFolderButton, SettingsDropdown, SettingsSwitch } from ".";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function mount(view: () => import("solid-js").JSX.Element): HTMLElement {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(view, host);
  return host;
}

describe("SettingsDropdown", () => {
  const options = [
    { value: "a", label: "Alpha", tip: "first" },
    { value: "b", label: "Beta" },
  ];

  it("shows the chosen label, else the raw value; choosing reports, marks and closes", () => {
    const [value, setValue] = createSignal("zzz");
    const onChange = vi.fn(setValue);
    const host = mount(() => <SettingsDropdown options={options} value={value()} onChange={onChange} />);
    const button = host.querySelector<HTMLButtonElement>(".tond-settings-dropdown-button")!;
    expect(button.textContent).toBe("zzz");
    button.click();
    const items = host.querySelectorAll<HTMLLIElement>('[role="option"]');
    expect(items[0].title).toBe("first");
    expect(host.querySelector<HTMLElement>(".tond-settings-dropdown-list")!.style.width).toBe("220px");
    items[1].click();
    expect(onChange).toHaveBeenCalledWith("b");
    expect(host.querySelector('[role="listbox"]')).toBeNull();
    expect(button.textContent).toBe("Beta");
    button.click();
    expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe("Beta");
    expect(host.querySelector('[aria-selected="true"] svg')).not.toBeNull();
  });
});

describe("SettingsSwitch", () => {
  it.each([true, false])("a click on %s reports the negation; disabled reports nothing", (checked) => {
    const onChange = vi.fn();
    const [disabled, setDisabled] = createSignal(false);
    const host = mount(() => <SettingsSwitch checked={checked} disabled={disabled()} onChange={onChange} />);
    const button = host.querySelector<HTMLButtonElement>('[role="switch"]')!;
    button.click();
    expect(onChange).toHaveBeenCalledWith(!checked);
    setDisabled(true);
    button.click();
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe("OpenFolderButton", () => {
  it("toasts the failure with the path when nothing can open the folder", async () => {
    const services = {
      openPath: vi.fn(async () => false),
      clock: createFakeClock(),
    } as unknown as SettingsPageServices;
    const host = mount(() => (
      <SettingsPageServicesProvider value={services}>
        <OpenFolderButton path="~/.tond/themes" />
      </SettingsPageServicesProvider>
    ));
    host.querySelector("button")!.click();
    await vi.waitFor(() =>
      expect(toasts().at(-1)).toMatchObject({ text: "当前环境无法打开目录：~/.tond/themes", level: "warning" }),
    );
    expect(services.openPath).toHaveBeenCalledWith("~/.tond/themes");
  });
});
