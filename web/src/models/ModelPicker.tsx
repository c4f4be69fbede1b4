import { For, Show, createMemo, createSignal } from "solid-js";
import { t } from "../i18n";
import { DropdownButton } from "../ui/Dropdown";
import { onEnterOrSpace } from "../ui/keys";
import type { CatalogueModel, ModelProvider, ModelRef } from "./catalogue";
import { modelGroups, speedFigure } from "./modelGroups";
import "./models.css";

export interface ModelPickerProps {
  providers: readonly ModelProvider[];
  models: readonly CatalogueModel[];
  selected?: ModelRef | null;
  onSelect(model: CatalogueModel): void;
  /** The model's remembered output speed (its average), when there is one. */
  speedOf?(providerId: string, modelId: string): number | undefined;
  /** The chip shows the model's label only, for a crowded toolbar. */
  compact?: boolean;
  disabled?: boolean;
}

const same = (a: ModelRef | null | undefined, b: ModelRef) =>
  !!a && a.providerId === b.providerId && a.modelId === b.modelId;

/** A chip naming the chosen model that opens the searchable, grouped model list. */
export function ModelPicker(props: ModelPickerProps) {
  const [query, setQuery] = createSignal("");
  const [opened, setOpened] = createSignal<ReadonlySet<string>>(new Set());
  const groups = createMemo(() => modelGroups(props.providers, props.models, query(), opened()));
  const chosen = () => props.models.find((model) => same(props.selected, model));
  const providerName = (id: string) => props.providers.find((p) => p.id === id)?.name ?? id;
  const toggleGroup = (id: string) =>
    setOpened((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const choose = (model: CatalogueModel, close: () => void) => {
    props.onSelect(model);
    close();
  };

  return (
    <DropdownButton
      class="vask-model-picker"
      panelClass="vask-model-panel"
      popup="listbox"
      buttonClass="vask-chip vask-model-chip"
      buttonClassList={{ "vask-chip--compact": props.compact }}
      title={t("home.model")}
      disabled={props.disabled}
      face={
        <Show when={chosen()} fallback="—">
          {(model) => (
            <>
              <Show when={!props.compact}>
                <span class="vask-model-chip-provider">{providerName(model().providerId)} · </span>
              </Show>
              <span class="vask-model-chip-label">{model().label}</span>
            </>
          )}
        </Show>
      }
    >
      {(close) => (
        <div class="vask-model-list">
          <input
            class="vask-model-search"
            type="search"
            placeholder={t("model.searchPlaceholder")}
            value={query()}
            onInput={(event) => setQuery(event.currentTarget.value)}
            onKeyDown={(event) => {
              const first = groups()[0]?.models[0];
              if (event.key === "Enter" && query().trim() && first) {
                choose(first, close);
              }
            }}
          />
          <For each={groups()}>
            {(group) => (
              <section class="vask-model-group" data-provider={group.providerId}>
                <button
                  type="button"
                  class="vask-model-group-head"
                  aria-expanded={!group.folded}
                  onClick={() => toggleGroup(group.providerId)}
                >
                  {group.name}
                  <span class="vask-model-group-count">{group.models.length}</span>
                </button>
                <Show when={!group.folded}>
                  <ul role="listbox" aria-label={group.name}>
                    <For each={group.models}>
                      {(model) => (
                        <li
                          role="option"
                          tabIndex={0}
                          class="vask-model-row"
                          aria-selected={same(props.selected, model)}
                          data-model={`${model.providerId}/${model.modelId}`}
                          onClick={() => choose(model, close)}
                          onKeyDown={onEnterOrSpace(() => choose(model, close))}
                        >
                          <span class="vask-model-row-label">{model.label}</span>
                          <span class="vask-model-marks">
                            <Show when={model.capabilities.vision}>
                              <span class="vask-model-mark">{t("model.vision")}</span>
                            </Show>
                            <span class="vask-model-mark">
                              {model.capabilities.reasoningLevels.some((level) => level !== "off")
                                ? t("model.reasoning")
                                : t("model.noReasoning")}
                            </span>
                            <Show when={speedFigure(props.speedOf?.(model.providerId, model.modelId))}>
                              {(figure) => <span class="vask-model-speed">⚡{figure()}</span>}
                            </Show>
                          </span>
                        </li>
                      )}
                    </For>
                  </ul>
                </Show>
              </section>
            )}
          </For>
        </div>
      )}
    </DropdownButton>
  );
}
