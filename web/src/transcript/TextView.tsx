import { For } from "solid-js";
import { LocalImage } from "./images/LocalImage";

// Reply text while the markdown renderer is not part of the page: the text as written, and the
// session images its local image links name.
const LOCAL_IMAGE = /!\[([^\]]*)\]\(((?!https?:|data:|blob:)[^)\s]+)\)/g;

export function MarkdownView(props: { source: string; streaming?: boolean; workspace?: string }) {
  const images = () => [...props.source.matchAll(LOCAL_IMAGE)].map((m) => ({ alt: m[1], src: m[2] }));
  return (
    <div class="vask-md vask-md-plain">
      {props.source}
      <For each={images()}>{(image) => <LocalImage src={image.src} alt={image.alt} />}</For>
    </div>
  );
}
