// Test-only page: the transcript's markdown view built from web/src with a toast host, for the
// browser tests of rendered links. Never part of the shipped interface.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { MarkdownView } from "../../../../web/src/transcript/markdown";
import { ToastHost, toasts } from "../../../../web/src/ui/toast";

declare global {
  interface Window {
    __markdownHarness: unknown;
  }
}

const params = new URLSearchParams(location.search);
const [source, setSource] = createSignal(params.get("source") ?? "");
const workspace = params.get("workspace") ?? undefined;

render(
  () => (
    <>
      <MarkdownView source={source()} workspace={workspace} />
      <ToastHost />
    </>
  ),
  document.getElementById("root")!,
);

window.__markdownHarness = {
  setSource,
  toasts: () => toasts().map((toast) => ({ text: toast.text, level: toast.level })),
};
