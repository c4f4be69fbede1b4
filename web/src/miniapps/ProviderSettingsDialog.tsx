import { For, Show, createResource, createSignal } from "solid-js";
import { Portal } from "solid-js/web";
import type { ProviderChoices, ProviderSlot } from "../services/daemon/appFrames";
import { categoryName } from "./providerCategories";

export interface ProviderSettingsClient {
  slots(appId: string): Promise<Record<string, ProviderSlot>>;
  choices(appId: string): Promise<ProviderChoices>;
  choose(appId: string, slot: string, providerId: string, modelId: string): Promise<boolean>;
}

export const OPEN_RECHARGE_EVENT = "vask:open-recharge";

/** The model chosen for each of an app's AI slots. */
export function ProviderSettingsDialog(props: {
  appId: string;
  appName: string;
  client: ProviderSettingsClient;
  onClose: () => void;
}) {
  const [loaded] = createResource(async () => {
    const [slots, choices] = await Promise.all([
      props.client.slots(props.appId).catch((): Record<string, ProviderSlot> => ({})),
      props.client.choices(props.appId).catch((): ProviderChoices => ({ selectedProviders: {}, selectedModels: {} })),
    ]);
    return { slots, choices };
  });
  const [chosen, setChosen] = createSignal<Record<string, { providerId: string; modelId: string }>>({});
  const current = (slot: string) => {
    const own = chosen()[slot];
    if (own) return own;
    const choices = loaded()?.choices;
    const providerId = choices?.selectedProviders[slot];
    const modelId = choices?.selectedModels[slot];
    return providerId && modelId ? { providerId, modelId } : undefined;
  };
  const choose = async (slot: string, providerId: string, modelId: string) => {
    if (await props.client.choose(props.appId, slot, providerId, modelId))
      setChosen((all) => ({ ...all, [slot]: { providerId, modelId } }));
  };
  const recharge = () => {
    props.onClose();
    setTimeout(() => window.dispatchEvent(new CustomEvent(OPEN_RECHARGE_EVENT)), 0);
  };
  return (
    <Portal mount={document.body}>
      <div
        class="vask-dialog-overlay vask-provider-settings-modal"
        onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}
      >
        <div class="vask-dialog" role="dialog" aria-modal="true">
          <div class="vask-provider-settings-head">
            <h2 class="vask-dialog-title">{"⚙️ AI 模型设置 — " + props.appName}</h2>
            <button type="button" class="vask-provider-settings-x" onClick={() => props.onClose()}>
              ×
            </button>
          </div>
          <Show when={loaded()} fallback={<p class="vask-provider-settings-loading">加载提供商信息...</p>}>
            {(data) => (
              <Show
                when={Object.keys(data().slots).length > 0}
                fallback={<p class="vask-provider-settings-empty">此应用未声明 AI 行为(slot)</p>}
              >
                <For each={Object.entries(data().slots)}>
                  {([slot, info]) => (
                    <section class="vask-provider-slot" data-slot={slot}>
                      <h3>
                        {info.label} ({categoryName(info.category)})
                      </h3>
                      <For each={info.providerGroups}>
                        {(group) => (
                          <div class="vask-provider-group" data-provider={group.id}>
                            <div class="vask-provider-group-head">
                              <span>🟢</span> <span>{group.name}</span>{" "}
                              <span class="vask-provider-billing">统一计费</span>{" "}
                              <button type="button" class="vask-provider-recharge" onClick={recharge}>
                                充值
                              </button>
                            </div>
                            <Show when={group.models.length > 0} fallback={<p>暂无可用模型</p>}>
                              <For each={group.models}>
                                {(model) => (
                                  <label class="vask-provider-model">
                                    <input
                                      type="radio"
                                      name={`slot-${props.appId}-${slot}`}
                                      value={model.id}
                                      checked={
                                        current(slot)?.providerId === group.id && current(slot)?.modelId === model.id
                                      }
                                      onChange={() => void choose(slot, group.id, model.id)}
                                    />
                                    <span>{model.name}</span>
                                    <Show when={model.description}>
                                      <span class="vask-provider-model-description">{model.description}</span>
                                    </Show>
                                    <code>{model.id}</code>
                                  </label>
                                )}
                              </For>
                            </Show>
                          </div>
                        )}
                      </For>
                    </section>
                  )}
                </For>
              </Show>
            )}
          </Show>
          <div class="vask-dialog-actions">
            <button type="button" onClick={() => props.onClose()}>
              关闭
            </button>
          </div>
        </div>
      </div>
    </Portal>
  );
}
