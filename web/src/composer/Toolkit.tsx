import { t } from "../i18n";
import { type DropdownMenuItem, DropdownMenu } from "../ui/Dropdown";
import { useComposer } from "./composerStore";
import type { ComposerPlace } from "./slash";

type ToolkitItem = DropdownMenuItem & { id: string };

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
    <DropdownMenu
      class="vask-composer-toolkit"
      placement="top"
      buttonClass="vask-composer-toolkit-button"
      label={t("home.attach")}
      face="+"
      listClass="vask-composer-toolkit-menu"
      hintClass="vask-composer-toolkit-hint"
      items={items()}
    />
  );
}
