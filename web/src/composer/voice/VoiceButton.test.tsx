import { render } from "solid-js/web";
import { afterEach, expect, it, vi } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { VoiceButton } from "./VoiceButton";
import type { OpenCapture } from "./capture";
import { VoiceProvider, createVoiceStore } from "./voiceStore";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const RATE = 16_000;
const speech = Float32Array.from({ length: RATE / 4 }, (_, i) => (i % 2 ? 0.2 : -0.2));

function mount(options: { openCapture: OpenCapture; answer?: unknown; disabled?: boolean }) {
  const clock = createFakeClock();
  const toast = vi.fn();
  const asrTranscribe = vi.fn(async (_wav: Blob) => options.answer ?? { text: "你好" });
  const onText = vi.fn();
  const store = createVoiceStore({ client: { asrTranscribe }, clock, toast, openCapture: options.openCapture });
  const host = document.body.appendChild(document.createElement("div"));
  dispose = render(
    () => (
      <VoiceProvider value={store}>
        <VoiceButton onText={onText} disabled={options.disabled} />
      </VoiceProvider>
    ),
    host,
  );
  const button = host.querySelector("button")!;
  const pointer = (type: string) => button.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0 }));
  return { clock, toast, asrTranscribe, onText, button, pointer };
}

it("records while held and hands the recognised text over, its tip following what it does", async () => {
  let feed!: (block: Float32Array) => void;
  const ui = mount({
    openCapture: async (onBlock) => {
      feed = (block) => onBlock(block, RATE);
      return { stop: async () => {}, cancel: () => {} };
    },
  });
  expect(ui.button.title).toBe("按住说话");
  ui.pointer("pointerdown");
  await ui.clock.settle();
  expect(ui.button.getAttribute("aria-pressed")).toBe("true");
  expect(ui.button.title).toBe("松开结束");
  for (let i = 0; i < 3; i++) {
    feed(speech);
    await ui.clock.advance(250);
  }
  ui.pointer("pointerup");
  await ui.clock.settle();
  expect(ui.button.getAttribute("aria-pressed")).toBe("false");
  const [wav] = ui.asrTranscribe.mock.calls[0];
  expect([wav.type, wav.size]).toEqual(["audio/wav", 44 + 3 * (RATE / 4) * 2]);
  expect(ui.onText).toHaveBeenCalledWith("你好");
  expect(ui.toast).not.toHaveBeenCalled();
});

it("says why the microphone could not be opened", async () => {
  const ui = mount({
    openCapture: async () => {
      throw new DOMException("busy", "NotReadableError");
    },
  });
  ui.pointer("pointerdown");
  await ui.clock.settle();
  expect(ui.toast).toHaveBeenCalledWith("麦克风正被其他程序占用", "warning");
  expect(ui.button.getAttribute("aria-pressed")).toBe("false");
});

it("does not open the microphone while disabled", async () => {
  const openCapture = vi.fn<OpenCapture>();
  const ui = mount({ openCapture, disabled: true });
  expect(ui.button.disabled).toBe(true);
  ui.button.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
  await ui.clock.settle();
  expect(openCapture).not.toHaveBeenCalled();
});
