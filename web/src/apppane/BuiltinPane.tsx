import { FriendsPane } from "../friends/FriendsPane";
import type { FriendsPaneAction } from "../friends/paneAction";
import { language } from "../i18n";
import { BUILTIN_PANES, type BuiltinId } from "./paneGroups";

// The built-in panes of the right pane. The friends workspace loads on first use, with its loading
// and failure states, inside the friends area's pane.

export type FriendsPaneRequest = FriendsPaneAction;

export function builtinTitle(id: BuiltinId): string {
  return BUILTIN_PANES[id][language() === "en" ? "en" : "zh-CN"];
}

export function BuiltinPane(props: { id: BuiltinId; request: FriendsPaneRequest }) {
  return (
    <div class="vask-builtin-pane" data-builtin-id={props.id}>
      <FriendsPane action={props.request} />
    </div>
  );
}
