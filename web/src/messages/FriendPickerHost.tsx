import { Show, lazy } from "solid-js";
import { pageMiniApps } from "../miniapps/pageMiniApps";
import { cloudOperations } from "../services/cloud/operations";

const FriendPicker = lazy(() => import("./FriendPicker").then((m) => ({ default: m.FriendPicker })));

/** Shows the friend picker for the mini-app request at the head of the page's queue. */
export function FriendPickerHost() {
  const { picks } = pageMiniApps();
  return (
    <Show when={picks.current()} keyed>
      {(request) => (
        <FriendPicker request={request} cloud={cloudOperations} onDone={(result) => picks.resolve(result)} />
      )}
    </Show>
  );
}
