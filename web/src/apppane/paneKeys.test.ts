import { afterEach, describe, expect, it, vi } from "vitest";
import { KEEPALIVE_ROOT_ID } from "../miniapps/frameRegistry";
import { PANE_SHORTCUT_TYPE, installPaneKeys } from "./paneKeys";

/** happy-dom has no layout: each element gets the rectangle the test says. */
function place(el: HTMLElement, left: number, width: number): HTMLElement {
  el.getBoundingClientRect = () => ({ left, right: left + width, top: 0, bottom: 800, width, height: 800 }) as DOMRect;
  el.getClientRects = () => [el.getBoundingClientRect()] as unknown as DOMRectList;
  return el;
}

function setup() {
  document.body.innerHTML = `
    <div id="left"><div role="textbox" contenteditable="true" id="composer"></div></div>
    <div id="right"></div>
    <div id="${KEEPALIVE_ROOT_ID}"><iframe></iframe></div>`;
  const left = place(document.getElementById("left")!, 0, 600);
  const right = place(document.getElementById("right")!, 612, 600);
  const frame = place(document.querySelector("iframe")!, 612, 600) as HTMLIFrameElement;
  // No page loads in happy-dom: the frame gets its address and a window to post to.
  Object.defineProperty(frame, "src", { value: "http://notes.localhost:4000/ui/index.html" });
  Object.defineProperty(frame, "contentWindow", { value: { postMessage: vi.fn() } });
  const toggleRightPane = vi.fn();
  const toggleFill = vi.fn();
  const stop = installPaneKeys({
    enabled: () => true,
    leftPane: () => left,
    rightPane: () => right,
    toggleRightPane,
    toggleFill,
    platform: "other",
    requestFrame: (cb) => cb(),
  });
  const pointAt = (x: number) => window.dispatchEvent(new PointerEvent("pointermove", { clientX: x, clientY: 100 }));
  const press = (target: EventTarget, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", {
      code: "Backquote",
      key: "`",
      bubbles: true,
      cancelable: true,
      ...init,
    });
    target.dispatchEvent(event);
    return event;
  };
  return { stop, toggleRightPane, toggleFill, pointAt, press, frame };
}

let stop: (() => void) | undefined;
afterEach(() => stop?.());

describe("the backquote pane toggle", () => {
  it("does nothing typed in the composer, and toggles the pane under the pointer elsewhere", () => {
    const s = setup();
    stop = s.stop;
    s.pointAt(700);
    const typed = s.press(document.getElementById("composer")!);
    expect(typed.defaultPrevented).toBe(false);
    expect(s.toggleFill).not.toHaveBeenCalled();

    const overFrame = s.press(document.body);
    expect(overFrame.defaultPrevented).toBe(true);
    expect(s.toggleFill).toHaveBeenCalledTimes(1);

    s.pointAt(100);
    s.press(document.body);
    expect(s.toggleRightPane).toHaveBeenCalledTimes(1);
    for (const init of [{ ctrlKey: true }, { repeat: true }, { keyCode: 229 }])
      expect(s.press(document.body, init).defaultPrevented, JSON.stringify(init)).toBe(false);
    expect(s.toggleRightPane).toHaveBeenCalledTimes(1);
  });

  it("answers a frame's ready with the chords, only from the frame's own origin", () => {
    const s = setup();
    stop = s.stop;
    const posted = vi.mocked(s.frame.contentWindow!.postMessage);
    posted.mockClear();
    const from = (origin: string, kind: string) =>
      window.dispatchEvent(
        new MessageEvent("message", {
          data: { type: PANE_SHORTCUT_TYPE, kind },
          origin,
          source: s.frame.contentWindow,
        }),
      );
    from("http://evil.localhost:4000", "ready");
    expect(posted).not.toHaveBeenCalled();
    from("http://notes.localhost:4000", "ready");
    const [message, origin] = posted.mock.calls[0] as [{ chords: Array<{ id: string; ctrl: boolean }> }, string];
    expect(origin).toBe("http://notes.localhost:4000");
    expect(message).toMatchObject({ type: PANE_SHORTCUT_TYPE, kind: "enabled", enabled: true });
    expect(message.chords.find((c) => c.id === "layout.toggleRightPane")).toMatchObject({ ctrl: true, shift: true });
    s.pointAt(700);
    from("http://notes.localhost:4000", "toggle");
    expect(s.toggleFill).toHaveBeenCalledTimes(1);
  });
});
