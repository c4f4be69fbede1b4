import { For, Show, createMemo, createSignal } from "solid-js";
import { t } from "../i18n";
import { copyText } from "../native/operations";
import { shownLines } from "./outputLines";

/** A block of output or diff lines, collapsed to a few lines until expanded. */
export function OutputBlock(props: { text: string; collapsedLines: number; kind?: "output" | "diff" }) {
  const [expanded, setExpanded] = createSignal(false);
  const lines = createMemo(() => props.text.replace(/\n$/, "").split("\n"));
  const shown = createMemo(() => shownLines(lines(), expanded(), props.collapsedLines));
  const lineClass = (line: string) =>
    props.kind !== "diff"
      ? undefined
      : line.startsWith("+")
        ? "vask-diff-add"
        : line.startsWith("-")
          ? "vask-diff-del"
          : undefined;
  return (
    <div class={`vask-output vask-output-${props.kind ?? "output"}`}>
      <pre>
        <For each={shown().head}>{(line) => <div class={lineClass(line)}>{line}</div>}</For>
        <Show when={shown().truncatedFrom !== null}>
          <div class="vask-output-cut">{t("session.outputTruncated", { count: shown().truncatedFrom ?? 0 })}</div>
          <For each={shown().tail}>{(line) => <div class={lineClass(line)}>{line}</div>}</For>
        </Show>
      </pre>
      <Show when={shown().hidden > 0}>
        <div class="vask-output-more">
          <span>{t("session.outputCollapsed", { count: shown().hidden })}</span>
          <button type="button" onClick={() => setExpanded(true)}>
            {t("session.expandAll")}
          </button>
          <button type="button" onClick={() => void copyText(props.text)}>
            {t("session.copyAllOutput")}
          </button>
        </div>
      </Show>
    </div>
  );
}
