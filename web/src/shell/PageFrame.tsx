import ArrowLeft from "lucide-solid/icons/arrow-left";
import { type JSX, Show, createUniqueId, onCleanup, onMount } from "solid-js";
import { t } from "../i18n";
import { holdStandaloneView } from "./standaloneView";

export interface PageFrameProps {
  icon?: JSX.Element;
  title: string;
  subtitle?: string;
  /** Leaves the header out; the title then only labels the page. */
  hideHeader?: boolean;
  width?: "full" | "panel";
  children?: JSX.Element;
}

const returnToAgent = () => window.dispatchEvent(new CustomEvent("vask:return-to-agent-content"));

const dialogOpen = () => !!document.querySelector('[role="dialog"], [role="alertdialog"]');

/** The frame of a full-window page drawn over the agent area (settings, profile, …). */
export function PageFrame(props: PageFrameProps) {
  const titleId = createUniqueId();
  onCleanup(holdStandaloneView());
  onMount(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !dialogOpen()) returnToAgent();
    };
    document.addEventListener("keydown", onKey);
    onCleanup(() => document.removeEventListener("keydown", onKey));
  });
  // A primary click on the page's empty space goes back too, but never a click on its contents.
  const onEmptyClick = (e: MouseEvent) => {
    if (e.button === 0 && e.target === e.currentTarget) returnToAgent();
  };
  return (
    <section
      class={`vask-page-frame vask-page-frame--${props.width ?? "full"}`}
      aria-labelledby={props.hideHeader ? undefined : titleId}
      aria-label={props.hideHeader ? props.title : undefined}
      onClick={onEmptyClick}
    >
      <div class="vask-page-frame-bar">
        <button
          type="button"
          class="vask-page-frame-back"
          aria-label={t("workbench.backToApp")}
          title={t("workbench.backToApp")}
          onClick={returnToAgent}
        >
          <ArrowLeft size={14} aria-hidden="true" />
          <span>{t("workbench.backToApp")}</span>
        </button>
      </div>
      <div class="vask-page-frame-body" onClick={onEmptyClick}>
        <Show when={!props.hideHeader}>
          <header class="vask-page-frame-header">
            <Show when={props.icon}>
              <span class="vask-page-frame-icon">{props.icon}</span>
            </Show>
            <div>
              <h1 id={titleId} class="vask-page-frame-title">
                {props.title}
              </h1>
              <Show when={props.subtitle}>
                <p class="vask-page-frame-subtitle">{props.subtitle}</p>
              </Show>
            </div>
          </header>
        </Show>
        <div class="vask-page-frame-content" onClick={onEmptyClick}>
          {props.children}
        </div>
      </div>
    </section>
  );
}
