import type { JSX } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createChipFit } from "./chipFit";

// The chip area's toolbar is measured, not the chip area: happy-dom has no layout, so the toolbar
// and the chips are given widths of their own.

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

function stubWidths(widths: Record<string, number>) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return { width: widths[this.className] ?? 0 } as DOMRect;
  });
}

// The composer inserts the chips it is handed into its toolbar, as the home and session composers do.
function Toolbar(props: { chips: JSX.Element }) {
  return <div class="toolbar">{props.chips}</div>;
}

describe("fitting a composer's chips", () => {
  it("measures the toolbar the chip area is inserted into, also when the area is handed over as a prop", async () => {
    stubWidths({ toolbar: 600, chips: 90 });
    let read!: () => unknown;
    const host = document.body.appendChild(document.createElement("div"));
    dispose = render(() => {
      const { fit, chipArea } = createChipFit(() => 300);
      read = fit;
      return <Toolbar chips={<span class="chips" ref={chipArea} />} />;
    }, host);
    await Promise.resolve();
    expect(read()).toEqual({ level: 0, density: "normal", showWorkspace: true });
  });
});
