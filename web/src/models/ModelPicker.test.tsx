import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import type { CatalogueModel, ModelProvider, ModelRef } from "./catalogue";
import { ModelPicker } from "./ModelPicker";
import { ThinkingPicker } from "./ThinkingPicker";
import { type ThinkingLevel, fitThinkingLevel } from "./thinking";

const providers: ModelProvider[] = [
  { id: "rivivu", name: "Rivivu", connected: true },
  { id: "northwind", name: "Northwind", connected: false },
];
const models: CatalogueModel[] = [
  {
    providerId: "rivivu",
    modelId: "pro",
    label: "Rivivu Pro",
    capabilities: { reasoningLevels: ["low", "high"], vision: true },
  },
  { providerId: "rivivu", modelId: "lite", label: "Rivivu Lite", capabilities: { reasoningLevels: [], vision: false } },
  { providerId: "northwind", modelId: "nw", label: "NW", capabilities: { reasoningLevels: [], vision: false } },
];

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T & HTMLElement>(selector);
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

describe("the model and thinking pickers", () => {
  it("choose a model from its folded group, and the thinking level follows what the model offers", () => {
    const [selected, setSelected] = createSignal<ModelRef>({ providerId: "rivivu", modelId: "pro" });
    const [level, setLevel] = createSignal<ThinkingLevel>("high");
    const chosen = () => models.find((m) => m.modelId === selected().modelId);
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <>
          <ModelPicker
            providers={providers}
            models={models}
            selected={selected()}
            speedOf={(_p, id) => (id === "pro" ? 1234 : undefined)}
            onSelect={(m) => {
              setSelected(m);
              setLevel(fitThinkingLevel(m, level()));
            }}
          />
          <ThinkingPicker model={chosen()} value={level()} onChange={setLevel} />
        </>
      ),
      host,
    );
    expect(q(".vask-model-chip")!.textContent).toBe("Rivivu · Rivivu Pro");
    expect(q(".vask-thinking-chip")!.textContent).toBe("高");

    q(".vask-thinking-chip")!.click();
    expect(texts(".vask-thinking-row")).toEqual(["关闭", "低", "高"]);
    q('.vask-thinking-row[data-level="low"]')!.click();
    expect(q(".vask-thinking-chip")!.textContent).toBe("低");

    q(".vask-model-chip")!.click();
    expect(texts(".vask-model-group-head")).toEqual(["Rivivu2"]);
    expect(q(".vask-model-row")).toBeNull();
    q(".vask-model-group-head")!.click();
    expect(texts(".vask-model-row")).toEqual(["Rivivu Pro识图推理⚡12.3", "Rivivu Lite不支持推理"]);
    q('[data-model="rivivu/lite"]')!.click();
    expect(q(".vask-model-row")).toBeNull();
    expect(q(".vask-model-chip")!.textContent).toBe("Rivivu · Rivivu Lite");
    expect(q<HTMLButtonElement>(".vask-thinking-chip")!.disabled).toBe(true);
    expect(q(".vask-thinking-chip")!.textContent).toBe("不支持推理");
    expect(level()).toBe("off");
  });
});
