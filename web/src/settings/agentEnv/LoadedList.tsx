import { type JSX, Match, Switch } from "solid-js";
import { t } from "../../i18n";
import { SettingsCard, SettingsError, SettingsLoading } from "../widgets";
import type { LoadState } from "./namedListStore";

/** A list the section loads: its loading and failure states, its empty card, then the list itself. */
export function LoadedList(props: {
  state: LoadState;
  count: number;
  reload: () => void;
  empty: JSX.Element;
  children: JSX.Element;
}) {
  return (
    <Switch>
      <Match when={props.state.kind === "loading"}>
        <SettingsLoading />
      </Match>
      <Match when={props.state.kind === "failed" && props.state}>
        {(failed) => (
          <SettingsError message={`${t("settings.loadFailed")}：${failed().message}`} onRetry={props.reload} />
        )}
      </Match>
      <Match when={props.count === 0}>
        <SettingsCard class="tond-env-empty">{props.empty}</SettingsCard>
      </Match>
      <Match when={true}>{props.children}</Match>
    </Switch>
  );
}
