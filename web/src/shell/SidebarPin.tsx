import Pin from "lucide-solid/icons/pin";
import PinOff from "lucide-solid/icons/pin-off";
import { Show } from "solid-js";
import { t } from "../i18n";
import type { SidebarController } from "./sidebarLayout";

/** Docks or undocks the sidebar; docking a narrow frame asks the split pane for room first. */
export function SidebarPin(props: { controller: SidebarController; frame: () => HTMLElement | undefined }) {
  const c = props.controller;
  const toggleDocking = () => {
    const frame = props.frame();
    const parent = frame?.parentElement;
    const computed = parent ? Number.parseFloat(getComputedStyle(parent).width) : 0;
    c.toggleDocking(frame?.getBoundingClientRect().width ?? 0, {
      rendered: parent?.getBoundingClientRect().width ?? 0,
      computed: Number.isFinite(computed) ? computed : 0,
    });
  };
  const label = () => (c.docked() ? t("nav.unpinSidebar") : t("nav.pinSidebar"));
  return (
    <Show when={c.mode() !== "drawer"}>
      <button
        type="button"
        class="vask-frame-icon-button vask-frame-pin"
        title={label()}
        aria-label={label()}
        aria-pressed={c.docked() ? "true" : "false"}
        onClick={toggleDocking}
      >
        <Show when={c.docked()} fallback={<Pin size={14} aria-hidden="true" />}>
          <PinOff size={14} aria-hidden="true" />
        </Show>
        <span>{label()}</span>
      </button>
    </Show>
  );
}
