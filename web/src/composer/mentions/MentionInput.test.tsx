import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, test } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { APP_ACTIONS_EVENT } from "../../market/favorites/appActionsMenu";
import { MentionInput, type MentionInputHandle, RIPPLE_MS } from "./MentionInput";

const ALICE = "[@Alice](vask-friend://1001)";
const NOTES = "[笔记](vask-app://notes)";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function mount(initial: string, extra: Partial<Parameters<typeof MentionInput>[0]> = {}) {
  const [value, setValue] = createSignal(initial);
  const inputs: string[] = [];
  let handle!: MentionInputHandle;
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <MentionInput
        value={value()}
        onInput={(raw) => {
          inputs.push(raw);
          setValue(raw);
        }}
        ref={(h) => (handle = h)}
        {...extra}
      />
    ),
    host,
  );
  const textarea = host.querySelector("textarea")!;
  /** Types as the browser would: the textarea changes, then "input" fires. */
  const type = (next: string, caret = next.length) => {
    textarea.value = next;
    textarea.setSelectionRange(caret, caret);
    textarea.dispatchEvent(new InputEvent("input", { bubbles: true }));
  };
  const key = (name: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init });
    textarea.dispatchEvent(event);
    return event;
  };
  return { value, inputs, handle: () => handle, textarea, host, type, key };
}

describe("MentionInput", () => {
  test("shows names, keeps the raw text, and Backspace after a mention removes it whole", () => {
    const input = mount(`hi ${ALICE}`);
    expect(input.textarea.value).toBe("hi @Alice");
    expect(input.host.querySelector(".vask-mention--friend")?.textContent).toBe("@Alice");

    input.type("hi @Alice!");
    expect(input.value()).toBe(`hi ${ALICE}!`);
    expect(input.handle().caret()).toBe(`hi ${ALICE}!`.length);

    input.type("hi @Alice");
    input.textarea.setSelectionRange(9, 9);
    expect(input.key("Backspace").defaultPrevented).toBe(true);
    expect(input.value()).toBe("hi ");
    expect(input.textarea.value).toBe("hi ");
  });

  test("the owner's keydown runs first and can keep the input from removing the mention", () => {
    const seen: string[] = [];
    const input = mount(ALICE, {
      onKeyDown: (e) => {
        seen.push(e.key);
        e.preventDefault();
      },
    });
    input.textarea.setSelectionRange(6, 6);
    input.key("Backspace");
    expect(seen).toEqual(["Backspace"]);
    expect(input.value()).toBe(ALICE);
  });

  test("insertAtCaret and replace work on raw positions and show the result", () => {
    const input = mount(`a ${ALICE} b`);
    input.handle().select(2 + ALICE.length);
    input.handle().insertAtCaret(NOTES);
    expect(input.value()).toBe(`a ${ALICE}${NOTES} b`);
    expect(input.textarea.value).toBe("a @Alice笔记 b");
    expect(input.textarea.selectionEnd).toBe("a @Alice笔记".length);
    input.handle().replace(0, 1, "z");
    expect(input.value()).toBe(`z ${ALICE}${NOTES} b`);
  });

  test("copy and cut put the raw text of whole mentions on the clipboard", () => {
    const input = mount(`x ${ALICE} y`);
    input.textarea.setSelectionRange(4, 10); // from inside "@Alice" to after " y"
    const data = new DataTransfer();
    const cut = new ClipboardEvent("cut", { clipboardData: data, bubbles: true, cancelable: true });
    input.textarea.dispatchEvent(cut);
    expect(cut.defaultPrevented).toBe(true);
    expect(data.getData("text/plain")).toBe(`${ALICE} y`);
    expect(input.value()).toBe("x ");
  });

  test("text an input method is composing is taken once, when the composition ends", () => {
    const input = mount(`${ALICE} `);
    input.textarea.dispatchEvent(new CompositionEvent("compositionstart"));
    input.textarea.value = "@Alice ni";
    input.textarea.dispatchEvent(new InputEvent("input", { isComposing: true }));
    expect(input.inputs).toEqual([]);
    input.textarea.value = "@Alice 你";
    input.textarea.setSelectionRange(8, 8);
    input.textarea.dispatchEvent(new CompositionEvent("compositionend"));
    input.textarea.dispatchEvent(new InputEvent("input"));
    expect(input.inputs).toEqual([`${ALICE} 你`]);
  });

  test("an app mention opens on click with a ripple that ends, and its context menu asks for app actions", async () => {
    const clock = createFakeClock();
    const opened: string[] = [];
    const input = mount(`see ${NOTES}`, {
      clock,
      isAppInstalled: (id: string) => id === "notes",
      onOpenApp: (id: string, href: string) => opened.push(`${id} ${href}`),
    });
    const app = input.host.querySelector<HTMLElement>(".vask-mention--app")!;
    expect(app.classList.contains("is-muted")).toBe(false);
    app.dispatchEvent(new MouseEvent("click", { bubbles: true, button: 0 }));
    expect(opened).toEqual(["notes vask-app://notes"]);
    expect(app.querySelectorAll(".vask-mention__ripple")).toHaveLength(1);
    await clock.advance(RIPPLE_MS);
    expect(app.querySelectorAll(".vask-mention__ripple")).toHaveLength(0);

    const actions: unknown[] = [];
    const listener = (e: Event) => actions.push((e as CustomEvent).detail);
    window.addEventListener(APP_ACTIONS_EVENT, listener);
    app.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 6 }));
    window.removeEventListener(APP_ACTIONS_EVENT, listener);
    expect(actions).toEqual([{ id: "notes", x: 5, y: 6, href: "vask-app://notes" }]);
  });
});
