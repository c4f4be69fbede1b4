export { MarkdownView, type MarkdownViewProps } from "./MarkdownView";
export { resolveAgainstWorkspace } from "./clicks";
export { IncrementalMarkdown, type Block } from "./incremental";
export { createMarkdownRenderer } from "./render";
