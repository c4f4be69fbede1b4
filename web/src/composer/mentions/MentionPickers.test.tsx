import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, test } from "vitest";
import { ImageLoaderProvider } from "../../market/imageLoader";
import { createFakeClock } from "../../test-support/fakeClock";
import { MentionInput, type MentionInputHandle } from "./MentionInput";
import { MentionPickerView, createMentionPickers } from "./MentionPickers";
import { createAppPickerStore } from "./appPickerStore";
import { createMentionPickerStore } from "./mentionPickerStore";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function mountComposer() {
  const clock = createFakeClock();
  const [value, setValue] = createSignal("");
  let input: MentionInputHandle | undefined;
  const sent: string[] = [];
  const host = document.createElement("div");
  document.body.append(host);
  const people = createMentionPickerStore({
    friends: {
      self: () => "42",
      listFriends: async () => ({ items: [{ userId: "7", nickname: "Alice" }], nextCursor: null }),
      listDevices: async (peer) => (peer === null ? [{ deviceId: "mine", name: "Studio" }] : []),
      onConnectionChange: () => () => {},
    },
    files: { searchFiles: async () => [] },
    clock,
    unnamedDevice: () => "电脑",
  });
  const apps = createAppPickerStore({
    apps: { search: async () => [{ id: "notes", name: "笔记", installed: false }], known: () => [] },
    clock,
  });
  const pickers = createMentionPickers({ input: () => input, people, apps });
  const images = {
    daemonUrlFor: () => undefined,
    fetchImage: () => Promise.reject(new Error("no images here")),
    appIconUrl: () => undefined,
  };
  dispose = render(
    () => (
      <ImageLoaderProvider value={images}>
        <MentionInput
          value={value()}
          onInput={(raw) => setValue(raw)}
          ref={(h) => (input = h)}
          onCaret={pickers.refresh}
          onBlur={pickers.close}
          onKeyDown={(e) => {
            if (pickers.keyDown(e)) return;
            if (e.key === "Enter") {
              e.preventDefault();
              sent.push(value());
            }
          }}
        />
        <MentionPickerView pickers={pickers} />
      </ImageLoaderProvider>
    ),
    host,
  );
  const textarea = host.querySelector("textarea")!;
  const type = (next: string) => {
    textarea.value = next;
    textarea.setSelectionRange(next.length, next.length);
    textarea.dispatchEvent(new InputEvent("input", { bubbles: true }));
  };
  const key = (name: string) =>
    textarea.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  const rows = () => [...host.querySelectorAll("[role=option]")].map((r) => r.textContent);
  return { clock, value, textarea, host, type, key, rows, sent };
}

describe("the pickers on the input", () => {
  test("Enter chooses a friend instead of sending; the mention then goes whole with one Backspace", async () => {
    const c = mountComposer();
    c.type("hi @Al");
    await c.clock.advance(100);
    expect(c.rows()).toEqual(["Alice7"]);
    c.key("Enter");
    expect(c.sent).toEqual([]);
    expect(c.value()).toBe("hi [@Alice](vask-friend://7) ");
    expect(c.textarea.value).toBe("hi @Alice ");
    expect(c.host.querySelector("[role=listbox]")).toBeNull();

    c.key("Backspace"); // the blank: the browser's own
    c.type("hi @Alice");
    c.key("Backspace");
    expect(c.value()).toBe("hi ");
    c.key("Enter");
    expect(c.sent).toEqual(["hi "]);
  });

  test("choosing oneself goes on with the user's devices, and a device becomes the mention", async () => {
    const c = mountComposer();
    c.type("@m");
    await c.clock.advance(100);
    c.key("Enter");
    expect(c.value()).toBe("@me.");
    await c.clock.advance(100);
    expect(c.rows()).toEqual(["Studiome"]);
    c.key("Tab");
    expect(c.value()).toBe("[@me.Studio](vask-friend://42/mine) ");
  });

  test("# lists apps with their install state and Escape closes until the query changes; leaving the input closes", async () => {
    const c = mountComposer();
    c.type("#no");
    await c.clock.advance(150);
    expect(c.rows()).toEqual(["笔记未安装"]);
    c.key("Escape");
    expect(c.rows()).toEqual([]);
    c.type("#not");
    expect(c.host.querySelector("[role=listbox]")).not.toBeNull();
    c.textarea.dispatchEvent(new FocusEvent("blur"));
    expect(c.host.querySelector("[role=listbox]")).toBeNull();
  });
});
