// Loaded on first use together with its style sheet and fonts: without them typeset math shows garbled.
import "katex/dist/katex.min.css";
import katex from "katex";

export function renderTex(tex: string, displayMode: boolean): string {
  return katex.renderToString(tex, { displayMode, throwOnError: false, strict: false, output: "htmlAndMathml" });
}
