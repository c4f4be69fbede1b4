import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { clearDialogRects, dialogRectUnion } from "./dialogRects";
import { PopupMenu, type PopupMenuItem, menuPosition } from "./PopupMenu";

const classes = { menu: "menu", item: "item", danger: "item--danger", separator: "sep" };

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  clearDialogRects();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

function open(items: PopupMenuItem[], extra: { x?: number; y?: number; focusFirst?: boolean } = {}) {
  const onClose = vi.fn();
  dispose = render(
    () => (
      <PopupMenu
        x={extra.x ?? 20}
        y={extra.y ?? 20}
        items={items}
        classes={classes}
        focusFirst={extra.focusFirst}
        onClose={onClose}
      />
    ),
    document.createElement("div"),
  );
  return { menu: document.querySelector<HTMLElement>(".menu")!, onClose };
}

describe("menu position", () => {
  it.each([
    // at, menu size, zoom, expected; the window is 1000 x 600
    [{ x: 300, y: 200 }, 2, { left: 150, top: 100 }],
    [{ x: 950, y: 580 }, 1, { left: 872, top: 532 }], // pushed back 8 px inside the right and bottom edges
    [{ x: -40, y: 3 }, 1, { left: 8, top: 8 }],
    [{ x: 300, y: 200 }, Number.NaN, { left: 300, top: 200 }],
  ] as const)("a 120 x 60 menu at %o with zoom %s goes to %o", (at, zoom, expected) => {
    expect(menuPosition(at, { width: 120, height: 60 }, { width: 1000, height: 600 }, zoom)).toEqual(expected);
  });

  it("a menu taller than the window starts 8 px from its top", () => {
    expect(menuPosition({ x: 10, y: 300 }, { width: 120, height: 900 }, { width: 1000, height: 600 }, 1).top).toBe(8);
  });
});

describe("popup menu", () => {
  it("shows only once placed inside the window, registers the rectangle it is drawn at and focuses the first enabled item", () => {
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1000);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(600);
    const seen: string[] = [];
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      seen.push(this.style.visibility);
      const left = Number.parseFloat(this.style.left) || 0;
      const top = Number.parseFloat(this.style.top) || 0;
      return { left, top, right: left + 120, bottom: top + 60, width: 120, height: 60, x: left, y: top } as DOMRect;
    });
    const { menu } = open(
      [
        { label: "Gone", disabled: true, run() {} },
        { label: "Rename", run() {} },
      ],
      { x: 950, y: 580, focusFirst: true },
    );
    expect(seen[0]).toBe("hidden");
    expect([menu.style.left, menu.style.top, menu.style.visibility]).toEqual(["872px", "532px", "visible"]);
    expect(dialogRectUnion()).toEqual({ left: 872, top: 532, right: 992, bottom: 592 });
    expect(document.activeElement?.textContent).toBe("Rename");
    dispose?.();
    dispose = undefined;
    expect(dialogRectUnion()).toBeNull();
  });

  it("Escape closes it and goes no further; a press outside or a scroll closes it, a press inside does not", () => {
    const further = vi.fn();
    document.addEventListener("keydown", further);
    try {
      const { menu, onClose } = open([{ label: "Rename", run() {} }]);
      menu.querySelector("button")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
      expect(onClose).not.toHaveBeenCalled();
      const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      document.body.dispatchEvent(escape);
      expect(escape.defaultPrevented).toBe(true);
      expect(further).toHaveBeenCalledTimes(1); // only the "a"
      document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      document.body.dispatchEvent(new Event("scroll"));
      expect(onClose).toHaveBeenCalledTimes(3);
    } finally {
      document.removeEventListener("keydown", further);
    }
  });

  it("draws separators and item states, and a choice closes the menu before its item runs", () => {
    const order: string[] = [];
    const { menu, onClose } = open([
      { label: "Open", action: "open", run: () => order.push("open") },
      { kind: "separator" },
      { label: "Remove", action: "remove", danger: true, disabled: true, run() {} },
    ]);
    onClose.mockImplementation(() => order.push("close"));
    expect(menu.getAttribute("role")).toBe("menu");
    expect(
      [...menu.children].map((el) => [el.getAttribute("role"), el.className, el.getAttribute("data-action")]),
    ).toEqual([
      ["menuitem", "item", "open"],
      ["separator", "sep", null],
      ["menuitem", "item item--danger", "remove"],
    ]);
    expect(menu.querySelector<HTMLButtonElement>('[data-action="remove"]')!.disabled).toBe(true);
    menu.querySelector<HTMLButtonElement>('[data-action="open"]')!.click();
    expect(order).toEqual(["close", "open"]);
  });
});
