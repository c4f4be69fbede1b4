import { createRoot, createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStandin } from "../test-support/standin";

vi.mock("../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => null, refresh: vi.fn() } }));
vi.mock("../auth/cloudIdentity", async (original) => ({ ...(await original<object>()), friendOwnerId: () => null }));

const { agentApi } = await import("../services/agent");
const { agentBaseUrl } = await import("../native/runtime");
const { removeKey, webStorage } = await import("../native/storage");
const { systemClock } = await import("../shared/clock");
const { Composer } = await import("./Composer");
type ComposerApi = import("./Composer").ComposerApi;
const { ComposerProvider, createComposerStore } = await import("./composerStore");
const { webDraftStorage } = await import("./drafts");
const { HomeComposer } = await import("./HomeComposer");
const { VoiceProvider, createVoiceStore } = await import("./voice/voiceStore");

// The composer as the user meets it, against the stand-in engine over real HTTP: uploads, the
// auxiliary model's answers and the commands all come from there.

const MiB = 1024 * 1024;
// Waits end when what they wait for shows; the limit only stops a test that would hang on a busy machine.
const PATIENCE = { timeout: 30_000 };
const engine = useStandin("engine");
let dispose: (() => void) | undefined;

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  localStorage.clear();
  engine.role.agent.aux.reset();
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  delete window.__VASK_DESKTOP__;
});

interface MountOptions {
  workspace?: () => string;
  send?: (prompt: unknown) => Promise<boolean>;
}

function mount(place: "home" | "session" = "home", options: MountOptions = {}) {
  const toasts: Array<[string, string]> = [];
  const runAction = vi.fn();
  const sent: unknown[] = [];
  let api!: ComposerApi;
  const store = createRoot(() =>
    createComposerStore({
      client: agentApi,
      clock: systemClock,
      storage: { ...webStorage, removeKey: (key) => removeKey(key) },
      drafts: webDraftStorage,
      toast: (text, level) => toasts.push([text, level]),
      navigate: vi.fn(),
      engineUrl: agentBaseUrl,
    }),
  );
  const voice = createVoiceStore({ client: agentApi, clock: systemClock, toast: () => undefined });
  const host = document.body.appendChild(document.createElement("div"));
  dispose = render(
    () => (
      <VoiceProvider value={voice}>
        <ComposerProvider value={store}>
          {place === "home" ? (
            <HomeComposer
              workspace={options.workspace?.() ?? "/w/demo"}
              onSend={(prompt) => void sent.push(prompt)}
              ref={(a) => (api = a)}
            />
          ) : (
            <Composer
              place="session"
              draftPlace={{ kind: "session", sessionId: "s1" }}
              historyScope="/w/demo"
              sending={false}
              send={options.send ?? (async (prompt) => (sent.push(prompt), true))}
              runAction={runAction}
              ref={(a) => (api = a)}
            />
          )}
        </ComposerProvider>
      </VoiceProvider>
    ),
    host,
  );
  const input = host.querySelector<HTMLTextAreaElement>(".vask-composer-input textarea")!;
  const type = (text: string) => {
    input.value = text;
    input.setSelectionRange(text.length, text.length);
    input.dispatchEvent(new InputEvent("input", { bubbles: true }));
  };
  const key = (name: string, init: KeyboardEventInit = {}) =>
    input.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init }));
  const drop = (files: File[]) => {
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { files } });
    input.dispatchEvent(event);
  };
  const attachments = () =>
    [...host.querySelectorAll<HTMLElement>(".vask-composer-attachment")].map((el) => ({
      kind: el.dataset.kind,
      name: el.title,
      src: el.querySelector("img")?.getAttribute("src") ?? null,
    }));
  const rows = () => [...host.querySelectorAll<HTMLElement>(".vask-slash-row")].map((el) => el.dataset.name);
  const ghost = () => host.querySelector(".vask-composer-ghost")?.textContent ?? "";
  return { host, input, type, key, drop, attachments, rows, ghost, toasts, runAction, sent, store, api: () => api };
}

const bytes = (size: number, name: string, type = "") => new File([new Uint8Array(size).fill(7)], name, { type });

describe("attachments", () => {
  it("seven dropped files add six and warn once", async () => {
    const c = mount();
    c.drop(Array.from({ length: 7 }, (_, i) => bytes(10, `f${i}.txt`)));
    await vi.waitFor(() => expect(c.attachments()).toHaveLength(6), PATIENCE);
    expect(c.attachments().every((a) => a.kind === "uploaded")).toBe(true);
    expect(c.toasts).toEqual([["最多添加 6 个附件", "warning"]]);
  });

  it("a 9 MiB PNG is uploaded, a 3 MiB one embedded, and the draft keeps the upload by reference", async () => {
    const c = mount();
    c.drop([bytes(9 * MiB, "big.png", "image/png"), bytes(3 * MiB, "small.png", "image/png")]);
    expect(c.host.querySelector(".vask-composer-progress")?.textContent).toBe("2");
    expect(c.host.querySelector<HTMLButtonElement>(".vask-composer-send")!.disabled).toBe(true);
    await vi.waitFor(() => expect(c.attachments()).toHaveLength(2), PATIENCE);
    const [big, small] = c.attachments();
    expect(big).toMatchObject({ kind: "uploaded", name: "big.png" });
    expect(big.src!.startsWith(`${engine.url}/agent/asset/`)).toBe(true);
    expect(small).toMatchObject({ kind: "embedded", name: "small.png" });
    expect(small.src!.startsWith("data:image/png;base64,")).toBe(true);
    const draft = JSON.parse(localStorage.getItem("vask:agent-draft:home:/w/demo")!);
    expect(draft.attachments[0]).toMatchObject({ name: "big.png", url: "", stagingRef: expect.any(String) });
  });

  it("an upload whose chunk answer reports a wrong offset fails with the attachment error and adds nothing", async () => {
    engine.setFaults([{ method: "POST", path: "/agent/asset/upload/chunk", status: 200, body: { received: 3 } }]);
    const c = mount();
    c.drop([bytes(10, "notes.bin")]);
    await vi.waitFor(() => expect(c.toasts).toEqual([["添加附件失败：notes.bin", "error"]]), PATIENCE);
    expect(c.attachments()).toEqual([]);
    expect(c.host.querySelector(".vask-composer-progress")).toBeNull();
  });
});

describe("typing", () => {
  it("a draft survives the composer going away, and sending from the home removes it", async () => {
    const first = mount();
    first.type("half a thought");
    dispose!();
    const second = mount();
    expect(second.input.value).toBe("half a thought");
    second.key("Enter");
    await vi.waitFor(() => expect(second.sent).toEqual([{ text: "half a thought", attachments: [] }]), PATIENCE);
    expect(localStorage.getItem("vask:agent-draft:home:/w/demo")).toBeNull();
    // the sent prompt comes back with ArrowUp
    await vi.waitFor(
      () => expect(localStorage.getItem("vask:agent-input-history:/w/demo")).toBe('["half a thought"]'),
      PATIENCE,
    );
    second.key("ArrowUp");
    expect(second.input.value).toBe("half a thought");
  });

  it("switching the home's workspace keeps the typed text unless the new workspace has a draft of its own", () => {
    localStorage.setItem(
      "vask:agent-draft:home:/w/c",
      JSON.stringify({ v: 1, text: "c's draft", attachments: [], updatedAt: 1 }),
    );
    const [workspace, setWorkspace] = createSignal("/w/a");
    const c = mount("home", { workspace });
    c.type("typed in a");
    setWorkspace("/w/b");
    expect(c.input.value).toBe("typed in a");
    setWorkspace("/w/c");
    expect(c.input.value).toBe("c's draft");
    expect(JSON.parse(localStorage.getItem("vask:agent-draft:home:/w/a")!).text).toBe("typed in a");
  });

  it("a failed send puts the text and attachments back and says why", async () => {
    const c = mount("session", { send: async () => Promise.reject(new Error("engine busy")) });
    c.drop([bytes(10, "a.png", "image/png")]);
    await vi.waitFor(() => expect(c.attachments()).toHaveLength(1), PATIENCE);
    c.type("try this");
    c.key("Enter");
    await vi.waitFor(() => expect(c.toasts).toEqual([["发送失败：engine busy", "error"]]), PATIENCE);
    expect(c.input.value).toBe("try this");
    expect(c.attachments()).toHaveLength(1);
  });

  it("a friend mention shows by name while the draft and the prompt keep the raw link", async () => {
    const c = mount();
    const raw = "ask [@Ann](vask-friend://1234) about it";
    c.api().fill(raw);
    expect(c.input.value).toBe("ask @Ann about it");
    expect(JSON.parse(localStorage.getItem("vask:agent-draft:home:/w/demo")!).text).toBe(raw);
    c.key("Enter");
    await vi.waitFor(() => expect(c.sent).toEqual([{ text: raw, attachments: [] }]), PATIENCE);
  });

  it("slash menu: /comp shows compact first and runs it; /compact x hands over x; a template is inserted", async () => {
    const c = mount("session");
    c.type("/comp");
    expect(c.rows()[0]).toBe("compact");
    c.key("Enter");
    expect(c.runAction).toHaveBeenLastCalledWith("compact", "");
    expect(c.input.value).toBe("");

    c.type("/compact x");
    expect(c.rows()).toEqual([]);
    c.key("Enter");
    expect(c.runAction).toHaveBeenLastCalledWith("compact", "x");
    expect(c.sent).toEqual([]);

    await c.store.loadCommands();
    c.type("/rev");
    c.key("Tab");
    expect(c.input.value).toBe("/review ");
  });

  it("an Enter that belongs to an input method sends nothing", () => {
    const c = mount("session");
    c.type("ni hao");
    c.key("Enter", { isComposing: true });
    c.input.dispatchEvent(new CompositionEvent("compositionstart"));
    c.input.dispatchEvent(new CompositionEvent("compositionend"));
    c.key("Enter");
    expect(c.sent).toEqual([]);
  });

  it("ghost text from the auxiliary model: the next word with Alt+ArrowRight, the rest with Tab", async () => {
    const c = mount("session");
    c.type("我们今天");
    await vi.waitFor(() => expect(c.ghost()).toBe("我们明天再一起看看结果。"), PATIENCE);
    c.key("ArrowRight", { altKey: true });
    expect(c.input.value).toBe("我们今天我们");
    expect(c.ghost()).toBe("明天再一起看看结果。");
    c.key("Tab");
    expect(c.input.value).toBe("我们今天我们明天再一起看看结果。");
    const asked = engine.role.agent.aux.asked;
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({ task: "autocomplete", user: "我正在输入：我们今天" });
  });

  it("polish replaces the selection with the model's wording and selects it", async () => {
    const c = mount("session");
    c.type("please   fix this line");
    c.input.setSelectionRange(7, 22);
    c.input.dispatchEvent(new Event("select"));
    const button = c.host.querySelector<HTMLButtonElement>(".vask-composer-polish")!;
    button.click();
    expect([button.disabled, button.title]).toEqual([true, "正在润色…"]);
    await vi.waitFor(() => expect(c.input.value).toBe("please fix this line（已润色）"), PATIENCE);
    expect(c.input.value.slice(c.input.selectionStart, c.input.selectionEnd)).toBe("fix this line（已润色）");
    await vi.waitFor(() =>
      expect(c.host.querySelector(".vask-composer-polish")?.getAttribute("title")).toBe("润色选中的文字"),
    );
  });
});
