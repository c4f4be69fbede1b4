import { For, Show } from "solid-js";
import { t } from "../i18n";
import { Dropdown } from "../ui/Dropdown";
import { useComposer } from "./composerStore";
import type { ComposerPlace } from "./slash";

interface ToolkitItem {
  id: string;
  label: string;
  hint?: string;
  title?: string;
  run(): void;
}

/** The composer's "+" menu. Items whose owner is not connected yet stay out of it. */
export function Toolkit(props: { place: ComposerPlace; onAttach(): void; onTemplates(): void }) {
  const composer = useComposer();
  const items = (): ToolkitItem[] => {
    const handOff = composer.handOff();
    const list: Array<ToolkitItem | false | undefined> = [
      { id: "attach", label: t("home.attach"), run: props.onAttach },
      { id: "templates", label: t("toolkit.templates"), run: props.onTemplates },
      handOff.openSketchpad && { id: "sketchpad", label: t("sketchpad.entryTip"), run: handOff.openSketchpad },
      { id: "timers", label: t("timer.entry.aria"), run: () => composer.navigate("/timers") },
      {
        id: "autocomplete",
        label: composer.autocompleteOn() ? t("session.autocompleteDisable") : t("session.autocompleteEnable"),
        hint: t("session.autocompleteShortcut"),
        run: () => composer.setAutocompleteOn(!composer.autocompleteOn()),
      },
      handOff.openMemoryBinding && {
        id: "memory",
        label: t("workspace.binding.menuLabel"),
        title: handOff.memoryBindingTip?.(),
        run: handOff.openMemoryBinding,
      },
      handOff.openMobilePairing && { id: "mobile", label: t("settings.nav.mobile"), run: handOff.openMobilePairing },
    ];
    return list.filter((item): item is ToolkitItem => !!item);
  };
  return (
    <Dropdown
      class="vask-composer-toolkit"
      placement="top"
      trigger={(open, toggle) => (
        <button
          type="button"
          class="vask-composer-toolkit-button"
          aria-haspopup="menu"
          aria-expanded={open()}
          aria-label={t("home.attach")}
          onClick={toggle}
        >
          +
        </button>
      )}
    >
      {(close) => (
        <div class="vask-composer-toolkit-menu" role="menu">
          <For each={items()}>
            {(item) => (
              <button
                type="button"
                role="menuitem"
                data-item={item.id}
                title={item.title}
                onClick={() => {
                  close();
                  item.run();
                }}
              >
                <span>{item.label}</span>
                <Show when={item.hint}>
                  <span class="vask-composer-toolkit-hint">{item.hint}</span>
                </Show>
              </button>
            )}
          </For>
        </div>
      )}
    </Dropdown>
  );
}
