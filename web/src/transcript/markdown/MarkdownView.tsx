import { createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { language, t } from "../../i18n";
import { linkChain } from "../../links";
import { copyText } from "../../native/operations";
import { useSettings } from "../../settings/settingsStore";
import { type Clock, systemClock } from "../../shared/clock";
import { showToast } from "../../ui/toast";
import { THEME_CHANGED_EVENT } from "../../boot/theme";
import { handleMarkdownClick } from "./clicks";
import { type DiagramResult, drawnDiagram, renderDiagram } from "./diagrams";
import { type CodeTheme, codeThemeFor } from "./highlight";
import { escapeHtml } from "./html";
import { type Block, IncrementalMarkdown } from "./incremental";
import { libraryGeneration } from "./libraries";
import { type MarkdownRenderer, createMarkdownRenderer } from "./render";
import "./markdown.css";

const COPIED_MS = 1_500;

function interfaceTheme(): CodeTheme {
  return document.documentElement.dataset.vaskTheme === "light" ? "light" : "dark";
}

// One renderer for the page: its settings are read when a block is drawn, and blocks drawn under
// other settings are redrawn (the generation below moves).
const [codeTheme, setCodeTheme] = createSignal<CodeTheme>("dark");
let pageRenderer: MarkdownRenderer | undefined;

function renderer(): MarkdownRenderer {
  pageRenderer ??= createMarkdownRenderer(() => ({ codeTheme: codeTheme() }));
  return pageRenderer;
}

/** The code theme setting, where the page has settings (a bare harness page has none). */
function codeThemeSetting(): () => unknown {
  try {
    const settings = useSettings();
    return () => settings.getSetting("display.codeTheme");
  } catch {
    return () => undefined;
  }
}

interface BlockElement extends HTMLDivElement {
  drawnHtml?: string;
}

function showDiagram(host: Element, source: string, result: DiagramResult): void {
  if (result.ok) {
    host.innerHTML = result.svg;
    host.classList.add("is-drawn");
    host.setAttribute("title", t("session.diagramMaximize"));
  } else {
    host.classList.add("is-failed");
    host.innerHTML = `<p class="tond-mermaid-error">${escapeHtml(`${t("session.mermaidFailed")}：${result.error}`)}</p><pre><code>${escapeHtml(source)}</code></pre>`;
  }
}

function drawDiagrams(block: Element): void {
  for (const host of block.querySelectorAll<HTMLElement>(".tond-mermaid[data-tond-mermaid]")) {
    const source = host.querySelector(".tond-mermaid-source code")?.textContent ?? "";
    host.removeAttribute("data-tond-mermaid");
    const known = drawnDiagram(source);
    if (known) {
      showDiagram(host, source, known);
      continue;
    }
    void renderDiagram(source).then((result) => {
      if (host.isConnected) showDiagram(host, source, result);
    });
  }
}

/** Puts the blocks into the host, touching only those whose HTML changed. */
function syncBlocks(host: HTMLElement, blocks: Block[]): void {
  const children = host.children;
  for (let i = 0; i < blocks.length; i += 1) {
    const block = blocks[i];
    let element = children[i] as BlockElement | undefined;
    if (!element) {
      element = document.createElement("div") as BlockElement;
      element.className = "tond-block";
      element.dataset.key = block.key;
      host.appendChild(element);
    }
    if (element.drawnHtml === block.html) continue;
    element.innerHTML = block.html;
    element.drawnHtml = block.html;
    drawDiagrams(element);
  }
  while (children.length > blocks.length) host.lastElementChild?.remove();
}

function toggleDiagramSize(svgHost: HTMLElement): void {
  const svg = svgHost.querySelector("svg");
  if (!svg) return;
  const enlarged = svgHost.classList.toggle("is-enlarged");
  svgHost.setAttribute("title", t(enlarged ? "session.diagramRestore" : "session.diagramMaximize"));
  if (!enlarged) {
    svg.style.removeProperty("width");
    svg.style.removeProperty("max-width");
    return;
  }
  const natural = svg.viewBox?.baseVal?.width || svg.getBoundingClientRect().width;
  const room = svgHost.clientWidth;
  svg.style.maxWidth = "none";
  svg.style.width = natural && natural < room ? `${natural * 1.6}px` : "100%";
}

export interface MarkdownViewProps {
  source: string;
  streaming?: boolean;
  workspace?: string;
}

/** A reply's markdown, redrawn block by block as it grows. */
export function MarkdownView(props: MarkdownViewProps & { clock?: Clock }) {
  let host!: HTMLDivElement;
  const incremental = new IncrementalMarkdown(renderer());
  const setting = codeThemeSetting();
  const [base, setBase] = createSignal<CodeTheme>(interfaceTheme());
  const onTheme = () => setBase(interfaceTheme());
  window.addEventListener(THEME_CHANGED_EVENT, onTheme);
  onCleanup(() => window.removeEventListener(THEME_CHANGED_EVENT, onTheme));

  let settingsKey = "";
  let seenLibraries = -1;
  let generation = 0;
  createEffect(() => {
    const theme = codeThemeFor(setting(), base());
    const key = `${theme}\u0000${language()}`;
    const libraries = libraryGeneration();
    // A change of theme or language redraws every block; a library's arrival only those that waited.
    const redrawAll = key !== settingsKey;
    if (redrawAll || libraries !== seenLibraries) generation += 1;
    settingsKey = key;
    seenLibraries = libraries;
    setCodeTheme(theme);
    syncBlocks(host, incremental.update(props.source, generation, redrawAll));
  });

  const clock = props.clock ?? systemClock;
  const deps = {
    chain: linkChain,
    toast: (text: string, level: Parameters<typeof showToast>[1]) => void showToast(text, level),
    workspace: () => props.workspace,
  };

  async function copyCode(button: HTMLElement): Promise<void> {
    const code = button.closest(".tond-code")?.querySelector("pre code")?.textContent ?? "";
    if (!(await copyText(code))) return;
    button.textContent = t("session.copied");
    clock.setTimeout(() => {
      if (button.isConnected) button.textContent = t("common.copy");
    }, COPIED_MS);
  }

  onMount(() => {
    host.addEventListener("click", (event) => {
      const copy = (event.target as Element | null)?.closest?.<HTMLElement>("[data-tond-copy]");
      if (copy) {
        event.preventDefault();
        void copyCode(copy);
        return;
      }
      handleMarkdownClick(event, deps);
    });
    // Middle clicks and the like would open a link in a new page otherwise.
    host.addEventListener("auxclick", (event) => {
      if ((event.target as Element | null)?.closest?.("a")) event.preventDefault();
    });
    host.addEventListener("dblclick", (event) => {
      const diagram = (event.target as Element | null)?.closest?.<HTMLElement>(".tond-mermaid.is-drawn");
      if (diagram) toggleDiagramSize(diagram);
    });
  });

  return <div ref={host} class="tond-markdown" classList={{ "is-streaming": !!props.streaming }} />;
}
