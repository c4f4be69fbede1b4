// Bench page: the transcript's markdown view fed a reply in small appends, one render into the page
// per append, against one full parse-and-render of the final text into the same page.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { MarkdownView } from "../../../web/src/transcript/markdown";
import { createMarkdownRenderer } from "../../../web/src/transcript/markdown/render";
import { preloadLanguage } from "../../../web/src/transcript/markdown/highlight";

declare global {
  interface Window {
    __bench: unknown;
  }
}

// One mix of blocks, repeated: paragraphs with inline code, links and paths, a list, a table and a
// closed fence.
const MIX = [
  "The handler in `src/server/routes.ts` calls [the docs](https://example.com/docs/a_(b)) and writes",
  "to /var/log/app/server.log:120 when the cache at ~/cache/index.json is stale; see also `parseRows()`.",
  "",
  "- first item with `code` and a path src/a/b.ts:12",
  "- second item with **bold** text and https://example.com/x",
  "- third item",
  "",
  "| name | size | path |",
  "| --- | --- | --- |",
  "| alpha | 12 | src/alpha.ts |",
  "| beta | 7 | src/beta.ts |",
  "",
  "```ts",
  "export function sum(values: number[]): number {",
  "  return values.reduce((a, b) => a + b, 0);",
  "}",
  "```",
  "",
].join("\n");

function reply(length: number): string {
  let text = "";
  while (text.length < length) text += MIX + "\n";
  return text.slice(0, length);
}

const host = document.getElementById("root")!;
const collect = () => (window as unknown as { gc?: () => void }).gc?.();
const renderer = createMarkdownRenderer(() => ({ codeTheme: "dark" }));

/** Milliseconds to stream `length` characters in `step`-character appends, one render per append. */
function streamed(length: number, step: number): number {
  const text = reply(length);
  collect();
  const [source, setSource] = createSignal("");
  const started = performance.now();
  const dispose = render(() => <MarkdownView source={source()} streaming />, host);
  for (let at = step; at < text.length + step; at += step) setSource(text.slice(0, at));
  const elapsed = performance.now() - started;
  dispose();
  return elapsed;
}

/** Milliseconds to parse and render the whole text once into the page. */
function whole(length: number): number {
  const text = reply(length);
  collect();
  const started = performance.now();
  const view = document.createElement("div");
  view.innerHTML = renderer.renderAll(text);
  host.appendChild(view);
  // the layout the browser would do for either
  void view.offsetHeight;
  const elapsed = performance.now() - started;
  view.remove();
  return elapsed;
}

window.__bench = {
  // The highlighter and the language are loaded before timing, as in a session that showed code.
  ready: () => preloadLanguage("ts"),
  streamed,
  whole,
};
