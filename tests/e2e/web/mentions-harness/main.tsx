// Test-only page: the composer's mention input and pickers, built from web/src, on the page's own
// friend client, file search and app catalogue. Never part of the shipped interface.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import "../../../../web/src/ui/ui.css";
import { friendOwnerId, updateCloudIdentity } from "../../../../web/src/auth/cloudIdentity";
import { MentionInput, type MentionInputHandle } from "../../../../web/src/composer/mentions/MentionInput";
import { MentionPickerView } from "../../../../web/src/composer/mentions/MentionPickers";
import { createPageMentionPickers } from "../../../../web/src/composer/mentions/pageMentionPickers";
import { createAppCatalogStore } from "../../../../web/src/market/appCatalogStore";
import { ImageLoaderProvider } from "../../../../web/src/market/imageLoader";
import { daemonBaseUrl } from "../../../../web/src/native/runtime";
import { webStorage } from "../../../../web/src/native/storage";
import { createDaemonImageLoader } from "../../../../web/src/services/daemon/daemonImage";
import { fetchMarketApp, listPlugins } from "../../../../web/src/services/daemon/extensions";
import { searchMarket } from "../../../../web/src/services/daemon/marketSearch";

declare global {
  interface Window {
    __mentionsHarness: { signIn(): Promise<string | null>; raw(): string };
  }
}

const [raw, setRaw] = createSignal("");
let input: MentionInputHandle | undefined;

render(() => {
  const catalog = createAppCatalogStore({
    client: { listPlugins, searchMarket: (query) => searchMarket(query), fetchMarketApp },
    storage: webStorage,
  });
  const pickers = createPageMentionPickers(() => input, catalog);
  return (
    <ImageLoaderProvider value={createDaemonImageLoader()}>
      <div style={{ position: "relative", margin: "320px 24px 24px", width: "480px" }}>
        <MentionInput
          value={raw()}
          onInput={(next) => setRaw(next)}
          ref={(handle) => (input = handle)}
          onCaret={pickers.refresh}
          onBlur={pickers.close}
          onKeyDown={(event) => void pickers.keyDown(event)}
          isAppInstalled={(id) => catalog.catalog().get(id)?.installed === true}
          placeholder="message"
        />
        <MentionPickerView pickers={pickers} />
      </div>
    </ImageLoaderProvider>
  );
}, document.body);

window.__mentionsHarness = {
  /** Takes the daemon's access token as the page's identity, as the sign-in flow would. */
  async signIn() {
    const answer = await fetch(`${daemonBaseUrl()}/auth/token`, { method: "POST", credentials: "omit" });
    const { access_token: token } = (await answer.json()) as { access_token: string };
    updateCloudIdentity(token);
    return friendOwnerId();
  },
  raw,
};
