import { escapeHtml } from "./html";
import { ResultCache, libraryArrived, markWaiting } from "./libraries";

type Typesetter = (tex: string, displayMode: boolean) => string;

let typesetter: Typesetter | undefined;
let loading: Promise<void> | undefined;
const results = new ResultCache<string>();

export function loadMath(): Promise<void> {
  loading ??= import("./mathChunk").then(
    (chunk) => {
      typesetter = chunk.renderTex;
      libraryArrived();
    },
    (error) => {
      loading = undefined;
      console.error("[markdown] math typesetter failed to load", error);
    },
  );
  return loading;
}

/** Typeset math, or its source as code while the typesetter loads or when it cannot typeset it. */
export function typesetMath(tex: string, displayMode: boolean): string {
  const key = `${displayMode ? "D" : "I"}${tex}`;
  const known = results.get(key);
  if (known !== undefined) return known;
  if (!typesetter) {
    markWaiting();
    void loadMath();
    return `<code class="tond-math-source">${escapeHtml(tex)}</code>`;
  }
  let html: string;
  try {
    html = typesetter(tex, displayMode);
  } catch {
    html = `<code class="tond-math-source">${escapeHtml(tex)}</code>`;
  }
  return results.set(key, html);
}
