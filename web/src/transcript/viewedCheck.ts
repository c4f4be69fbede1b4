// Whether the user can see a session's content: connected, the document visible, and not inside an
// inert or hidden region. Checked again on window focus, visibility changes and attribute changes
// that hide or disable a region.

export function isShown(element: Element): boolean {
  if (!element.isConnected || document.visibilityState !== "visible") return false;
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (node.hasAttribute("inert") || node.hasAttribute("hidden") || node.getAttribute("aria-hidden") === "true")
      return false;
  }
  return true;
}

export function watchViewed(element: Element, options: { ready: () => boolean; onViewed: () => void }): () => void {
  const check = () => {
    if (options.ready() && isShown(element)) options.onViewed();
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, {
    attributes: true,
    subtree: true,
    attributeFilter: ["hidden", "inert", "aria-hidden"],
  });
  window.addEventListener("focus", check);
  document.addEventListener("visibilitychange", check);
  element.addEventListener("vask-recheck-viewed", check);
  queueMicrotask(check);
  return () => {
    observer.disconnect();
    window.removeEventListener("focus", check);
    document.removeEventListener("visibilitychange", check);
    element.removeEventListener("vask-recheck-viewed", check);
  };
}
