import { For, Match, Switch } from "solid-js";
import { type TextKey, t } from "../i18n";
import type { SlashEntry } from "./slash";

const ACTION_TITLES: Record<string, TextKey> = {
  compact: "slash.action.compact.title",
  loop: "slash.action.loop.title",
  branch: "slash.action.branch.title",
  handoff: "slash.action.handoff.title",
  agents: "slash.action.agents.title",
  plan: "slash.action.plan.title",
  extensions: "slash.action.extensions.title",
};

export function SlashMenu(props: {
  rows: SlashEntry[];
  highlight: number;
  onChoose(entry: SlashEntry): void;
  onHover(index: number): void;
}) {
  return (
    <ul class="vask-slash-menu" role="listbox">
      <For each={props.rows}>
        {(entry, index) => (
          <li
            role="option"
            class="vask-slash-row"
            data-kind={entry.kind}
            data-name={entry.kind === "more" ? undefined : entry.name}
            aria-selected={index() === props.highlight}
            // A press would take focus from the input before the click lands.
            onMouseDown={(event) => event.preventDefault()}
            onMouseEnter={() => props.onHover(index())}
            onClick={() => props.onChoose(entry)}
          >
            <Switch>
              <Match when={entry.kind === "more" && entry}>
                {(more) => <span class="vask-slash-more">{t("toolkit.more", { count: more().count })}</span>}
              </Match>
              <Match when={entry.kind !== "more" && entry}>
                {(named) => (
                  <>
                    <span class="vask-slash-name">/{(named() as { name: string }).name}</span>
                    <span class="vask-slash-desc">
                      {(() => {
                        const e = named();
                        if (e.kind === "template") return e.title;
                        if (e.kind === "command") return e.description;
                        if (e.kind === "action")
                          return e.id === "branch"
                            ? `${t(ACTION_TITLES.branch)} · ${t("slash.action.branch.desc")}`
                            : t(ACTION_TITLES[e.id]);
                        return "";
                      })()}
                    </span>
                  </>
                )}
              </Match>
            </Switch>
          </li>
        )}
      </For>
    </ul>
  );
}
