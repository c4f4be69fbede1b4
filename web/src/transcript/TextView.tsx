// Reply text while the markdown renderer is not part of the page: the text as written.
export function MarkdownView(props: { source: string; streaming?: boolean; workspace?: string }) {
  return <div class="vask-md vask-md-plain">{props.source}</div>;
}
