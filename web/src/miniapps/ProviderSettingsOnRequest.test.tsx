import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import type { AppRecord } from "./appRecord";
import { OPEN_PROVIDER_SETTINGS, ProviderSettingsOnRequest } from "./ProviderSettingsOnRequest";

const notes: AppRecord = { manifest: { id: "notes", name: "便签" } as AppRecord["manifest"], status: "foreground" };
const find = (id: string) => (id === "notes" ? notes : undefined);

const post = (pluginId: unknown, origin = window.location.origin) =>
  window.dispatchEvent(new MessageEvent("message", { data: { type: OPEN_PROVIDER_SETTINGS, pluginId }, origin }));
const dialogs = () => [...document.querySelectorAll(".vask-provider-settings-modal")];

let disposers: (() => void)[] = [];
const mount = (el: () => unknown) => disposers.push(render(el as () => never, document.body));
afterEach(() => {
  disposers.forEach((d) => d());
  disposers = [];
  document.body.innerHTML = "";
});

describe("provider settings on request", () => {
  it("opens for an app it knows, posted by the page, and for no other app or origin", () => {
    mount(() => <ProviderSettingsOnRequest find={find} />);
    post("weather");
    post("notes", "https://elsewhere.example");
    post(42);
    expect(dialogs()).toHaveLength(0);
    post("notes");
    expect(dialogs()).toHaveLength(1);
    expect(dialogs()[0].textContent).toContain("便签");
  });

  it("opens one dialog in a window whose page-wide answerer is mounted beside app views", () => {
    mount(() => (
      <>
        <ProviderSettingsOnRequest find={find} pageWide />
        <ProviderSettingsOnRequest find={find} />
        <ProviderSettingsOnRequest find={find} />
      </>
    ));
    post("notes");
    expect(dialogs()).toHaveLength(1);
  });
});
