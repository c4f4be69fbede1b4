import { getOwner, onCleanup } from "solid-js";
import { mentionText } from "./mentionTexts";
import type { AppCatalogStore } from "../../market/appCatalogStore";
import { agentApi } from "../../services/agent";
import { friendClient, pageFriendOwner } from "../../services/friends/pageFriendClient";
import { systemClock } from "../../shared/clock";
import type { MentionInputHandle } from "./MentionInput";
import { type MentionPickers, createMentionPickers } from "./MentionPickers";
import { createAppPickerStore } from "./appPickerStore";
import { createMentionPickerStore } from "./mentionPickerStore";
import { appSourceOf, fileSourceOf, friendSourceOf } from "./mentionSources";

// The pickers as a composer on the page makes them: the signed-in account's friend service, the
// engine's file search in the current workspace and the page's app catalogue. Made inside the
// composer's owner, they end with it.
//
//   const pickers = createPageMentionPickers(() => input, useAppCatalog());
//   <MentionInput ref={(h) => (input = h)} onCaret={pickers.refresh} onBlur={pickers.close}
//     onKeyDown={(e) => { if (pickers.keyDown(e)) return; ...the composer's own keys }} ... />
//   <MentionPickerView pickers={pickers} />

const friends = friendSourceOf(friendClient, pageFriendOwner);
const files = fileSourceOf((query, options) => agentApi.searchFiles(query, options));

export function createPageMentionPickers(
  input: () => MentionInputHandle | undefined,
  catalog: Pick<AppCatalogStore, "catalog" | "loadAppCatalog" | "installedPlugins">,
): MentionPickers {
  const people = createMentionPickerStore({
    friends,
    files,
    clock: systemClock,
    unnamedDevice: () => mentionText("mention.computer"),
  });
  const apps = createAppPickerStore({ apps: appSourceOf(catalog), clock: systemClock });
  if (getOwner())
    onCleanup(() => {
      people.dispose();
      apps.dispose();
    });
  return createMentionPickers({ input, people, apps });
}
