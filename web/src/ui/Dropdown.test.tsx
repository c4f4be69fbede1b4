import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dropdown, DropdownMenu, chooseDropdownSide, horizontalShift } from "./Dropdown";

describe("dropdown placement", () => {
  it.each([
    // trigger top, trigger bottom, viewport height, side
    [500, 520, 620, "top"], // 100 below, 500 above
    [100, 120, 220, "bottom"], // 100 each side: below wins the tie
    [100, 120, 210, "top"], // 90 below, 100 above, neither fits
    [300, 320, 480, "bottom"], // 160 below fits exactly
    [100, 120, 250, "bottom"], // 130 below, 100 above: the roomier
  ] as const)("a trigger at %s..%s in a %s px window opens %s", (top, bottom, height, side) => {
    expect(chooseDropdownSide({ top, bottom }, height, 160)).toBe(side);
  });

  it("a fixed placement is kept; the shift keeps 8 px inside both edges", () => {
    expect(chooseDropdownSide({ top: 0, bottom: 10 }, 1000, 160, "top")).toBe("top");
    expect(horizontalShift({ left: 800, right: 1030 }, 1000)).toBe(-38);
    expect(horizontalShift({ left: -20, right: 200 }, 1000)).toBe(28);
    expect(horizontalShift({ left: 8, right: 992 }, 1000)).toBe(0);
  });
});

describe("Dropdown", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
    vi.restoreAllMocks();
  });

  function rect(left: number, top: number, width: number, height: number): DOMRect {
    return {
      left,
      top,
      right: left + width,
      bottom: top + height,
      width,
      height,
      x: left,
      y: top,
      toJSON: () => ({}),
    } as DOMRect;
  }

  it("opens upwards near the bottom, shifts back inside, and closes on outside presses and Escape", async () => {
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(600);
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1000);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("vask-dropdown-panel")) {
        const shift = Number(/translateX\((-?\d+)px\)/.exec(this.style.transform)?.[1] ?? 0);
        return rect(900 + shift, 300, 200, 180);
      }
      return rect(900, 500, 80, 24);
    });
    const changes: boolean[] = [];
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <Dropdown
          onOpenChange={(open) => changes.push(open)}
          trigger={(open, toggle) => (
            <button class="trigger" onClick={toggle}>
              {open() ? "open" : "closed"}
            </button>
          )}
        >
          {(close, side) => (
            <button class="inside" onClick={close}>
              {side()}
            </button>
          )}
        </Dropdown>
      ),
      host,
    );
    host.querySelector<HTMLButtonElement>(".trigger")!.click();
    const panel = () => host.querySelector<HTMLElement>(".vask-dropdown-panel");
    expect(panel()?.classList.contains("vask-dropdown-panel--top")).toBe(true);
    expect(panel()?.style.bottom).toBe("calc(100% + 6px)");
    await new Promise((r) => requestAnimationFrame(() => r(undefined)));
    expect(panel()?.style.transform).toBe("translateX(-108px)");
    window.dispatchEvent(new Event("resize"));
    expect(panel()?.style.transform).toBe("translateX(-108px)");

    host.querySelector<HTMLElement>(".inside")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(panel()).not.toBeNull();
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(panel()).toBeNull();

    host.querySelector<HTMLButtonElement>(".trigger")!.click();
    expect(panel()?.style.transform).toBe("");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(panel()).toBeNull();
    expect(changes).toEqual([true, false, true, false]);
  });

  it("with a caller-controlled state it reports changes and follows the caller", () => {
    const [open, setOpen] = createSignal(false);
    const reported: boolean[] = [];
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <Dropdown
          open={open()}
          onOpenChange={(v) => reported.push(v)}
          trigger={(_o, toggle) => <button class="trigger" onClick={toggle} />}
        >
          {() => <span class="content" />}
        </Dropdown>
      ),
      host,
    );
    host.querySelector<HTMLButtonElement>(".trigger")!.click();
    expect(reported).toEqual([true]);
    expect(host.querySelector(".content")).toBeNull();
    setOpen(true);
    expect(host.querySelector(".content")).not.toBeNull();
  });
});

describe("DropdownMenu", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  it("its button says a menu opens and whether it is open; a chosen command runs after the menu closed", () => {
    const seen: string[] = [];
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <DropdownMenu
          buttonClass="more"
          label="More"
          face="+"
          listClass="list"
          hintClass="hint"
          items={[
            { id: "attach", label: "Attach", run: () => seen.push(`attach, open: ${!!host.querySelector(".list")}`) },
            { id: "complete", label: "Complete", hint: "Tab", run: () => seen.push("complete") },
          ]}
        />
      ),
      host,
    );
    const button = host.querySelector<HTMLButtonElement>(".more")!;
    expect([
      button.getAttribute("aria-haspopup"),
      button.getAttribute("aria-expanded"),
      button.getAttribute("aria-label"),
    ]).toEqual(["menu", "false", "More"]);
    button.click();
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const items = [...host.querySelectorAll<HTMLButtonElement>('.list[role="menu"] > [role="menuitem"]')];
    expect(items.map((item) => [item.dataset.item, item.textContent])).toEqual([
      ["attach", "Attach"],
      ["complete", "CompleteTab"],
    ]);
    expect(items[1].querySelector(".hint")?.textContent).toBe("Tab");
    items[0].click();
    expect(seen).toEqual(["attach, open: false"]);
    expect(button.getAttribute("aria-expanded")).toBe("false");
  });
});
