import { For, type JSX, Show } from "solid-js";
import { t } from "../i18n";
import type { SessionStore } from "../sessions/sessionStore";
import type { GroupCategory, Row } from "./rowTypes";

const ORDER: GroupCategory[] = ["read", "run", "search", "edit", "checkpoint", "other", "thinking"];

/** A folded run of thinking and tool rows, titled by what it holds per category. */
export function GroupRow(props: {
  store: SessionStore;
  row: Extract<Row, { type: "group" }>;
  renderRow: (row: Row) => JSX.Element;
}) {
  const title = () =>
    ORDER.filter((c) => props.row.counts[c] > 0)
      .map((c) => t(`session.group.${c}`, { n: props.row.counts[c] }))
      .join(" · ");
  return (
    <div class="vask-group" data-expanded={props.row.expanded ? "1" : "0"}>
      <button
        type="button"
        class="vask-group-header"
        aria-expanded={props.row.expanded}
        title={props.row.expanded ? t("session.groupCollapse") : t("session.groupExpand")}
        onClick={() => props.store.toggleGroup(props.row.id)}
      >
        <span>{title()}</span>
        <span class="vask-group-total">{t("session.group.total", { n: props.row.members.length })}</span>
      </button>
      <Show when={props.row.expanded}>
        <div class="vask-group-members">
          <For each={props.row.members}>{(member) => props.renderRow(member)}</For>
        </div>
      </Show>
    </div>
  );
}
