import DOMPurify from "dompurify";

// Diagrams are drawn by a renderer loaded on first use, into a host element kept off screen (it
// measures text while drawing), each drawing with an id of its own so two never share styles.

export const OFFSCREEN_HOST_ID = "tond-mmd-offscreen-host";

export type DiagramResult = { ok: true; svg: string } | { ok: false; error: string };

interface DiagramRenderer {
  render(id: string, source: string, host: Element): Promise<{ svg: string }>;
}

let renderer: Promise<DiagramRenderer> | undefined;
let counter = 0;
const results = new Map<string, Promise<DiagramResult>>();
const settled = new Map<string, DiagramResult>();

function loadRenderer(): Promise<DiagramRenderer> {
  renderer ??= import("mermaid").then(
    ({ default: mermaid }) => {
      mermaid.initialize({
        startOnLoad: false,
        securityLevel: "strict",
        suppressErrorRendering: true,
        theme: "dark",
        fontFamily: "inherit",
        themeVariables: {
          background: "#282830",
          primaryColor: "#31313b",
          primaryTextColor: "#ededf2",
          primaryBorderColor: "#a855f7",
          secondaryColor: "#212128",
          tertiaryColor: "#212128",
          lineColor: "#9b9ba8",
          fontFamily: "inherit",
        },
      });
      return mermaid;
    },
    (error: unknown) => {
      renderer = undefined;
      throw error;
    },
  );
  return renderer;
}

function offscreenHost(): HTMLElement {
  let host = document.getElementById(OFFSCREEN_HOST_ID);
  if (!host) {
    host = document.createElement("div");
    host.id = OFFSCREEN_HOST_ID;
    host.setAttribute("aria-hidden", "true");
    Object.assign(host.style, {
      position: "absolute",
      left: "-10000px",
      top: "0",
      width: "1200px",
      visibility: "hidden",
    });
    document.body.appendChild(host);
  }
  return host;
}

/** A block diagram's "shape:" annotations inside brackets, which some renderer versions reject. */
export function withoutShapeAnnotations(source: string): string {
  return source.replace(/\[([^\]\n]*)\]/g, (_all, inner: string) => {
    const kept = inner
      .split(",")
      .filter((part) => !/^\s*shape\s*:/.test(part))
      .join(",");
    return `[${kept}]`;
  });
}

function isBlockDiagram(source: string): boolean {
  return /^\s*(?:%%[^\n]*\n\s*)*block(?:-beta)?\b/.test(source);
}

export function sanitizeSvg(svg: string): string {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ["foreignObject"],
  });
}

async function draw(source: string): Promise<DiagramResult> {
  const host = offscreenHost();
  const attempt = async (text: string) => {
    counter += 1;
    const { svg } = await (await loadRenderer()).render(`tond-mmd-${counter}`, text, host);
    return svg;
  };
  try {
    return { ok: true, svg: sanitizeSvg(await attempt(source)) };
  } catch (error) {
    if (isBlockDiagram(source)) {
      const retried = withoutShapeAnnotations(source);
      if (retried !== source) {
        try {
          return { ok: true, svg: sanitizeSvg(await attempt(retried)) };
        } catch {
          // the first failure says more
        }
      }
    }
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

/** The diagram for this source, drawn once and kept. */
export function renderDiagram(source: string): Promise<DiagramResult> {
  let result = results.get(source);
  if (!result) {
    result = draw(source).then((done) => {
      settled.set(source, done);
      return done;
    });
    results.set(source, result);
  }
  return result;
}

/** The finished drawing, if this source was drawn before. */
export function drawnDiagram(source: string): DiagramResult | undefined {
  return settled.get(source);
}
