import DOMPurify from "dompurify";
import { isRelativeLink, linkKind } from "../../links";

// Rendered markdown is untrusted: the model writes it, and it may quote anything. Math output
// needs the MathML profile and diagrams the SVG one; links keep the program's own schemes
// ("vask-app:" mentions, "file:" paths) but never script ones.

const ALLOWED_URI = /^(?:(?:https?|mailto|vask-app|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

let purifier: ReturnType<typeof DOMPurify> | undefined;

function stayInPlace(link: Element, href: string): boolean {
  if (link.classList.contains("vask-app-mention") || link.classList.contains("tond-path")) return true;
  const kind = linkKind(href);
  return kind === "anchor" || kind === "mailto" || isRelativeLink(href);
}

function makePurifier(): ReturnType<typeof DOMPurify> {
  const made = DOMPurify(window);
  made.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName !== "A") return;
    const link = node as Element;
    link.setAttribute("rel", "noopener noreferrer");
    const href = link.getAttribute("href") ?? "";
    if (stayInPlace(link, href)) link.removeAttribute("target");
    else link.setAttribute("target", "_blank");
  });
  return made;
}

export function sanitizeMarkdownHtml(html: string): string {
  purifier ??= makePurifier();
  return purifier.sanitize(html, {
    USE_PROFILES: { html: true, svg: true, mathMl: true },
    ALLOWED_URI_REGEXP: ALLOWED_URI,
    ADD_ATTR: ["target"],
  });
}
