import { For, Show } from "solid-js";
import { t } from "../i18n";
import { DropdownButton } from "../ui/Dropdown";
import { onEnterOrSpace } from "../ui/keys";
import { type ThinkingLevel, thinkingChoices } from "./thinking";
import "./models.css";

export interface ThinkingPickerProps {
  /** The chosen model; its levels are the choices besides "off". */
  model: { capabilities: { reasoningLevels: readonly string[] } } | undefined;
  value: ThinkingLevel;
  onChange(level: ThinkingLevel): void;
  disabled?: boolean;
}

/** A chip with the thinking level; a model without levels offers none and says so. */
export function ThinkingPicker(props: ThinkingPickerProps) {
  const choices = () => thinkingChoices(props.model);
  const reasons = () => choices().length > 1;
  const choose = (level: ThinkingLevel, close: () => void) => {
    props.onChange(level);
    close();
  };
  return (
    <DropdownButton
      class="vask-thinking-picker"
      panelClass="vask-thinking-panel"
      popup="listbox"
      buttonClass="vask-chip vask-thinking-chip"
      title={reasons() ? t("home.thinking") : t("model.noReasoning")}
      disabled={props.disabled || !reasons()}
      face={
        <Show when={reasons()} fallback={t("model.noReasoning")}>
          {t(`thinking.${props.value}`)}
        </Show>
      }
    >
      {(close) => (
        <ul role="listbox" aria-label={t("home.thinking")} class="vask-thinking-list">
          <For each={choices()}>
            {(level) => (
              <li
                role="option"
                tabIndex={0}
                class="vask-thinking-row"
                aria-selected={level === props.value}
                data-level={level}
                onClick={() => choose(level, close)}
                onKeyDown={onEnterOrSpace(() => choose(level, close))}
              >
                {t(`thinking.${level}`)}
              </li>
            )}
          </For>
        </ul>
      )}
    </DropdownButton>
  );
}
