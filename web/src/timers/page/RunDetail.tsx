import { Show, onCleanup, onMount } from "solid-js";
import { runDot, runHeadline, runLineText } from "./format";
import { OpenSessionButton, StatusDot } from "./TimerCard";
import type { TimerRun } from "./types";

/** One run in full, beside the page when there is room, else over it. */
export function RunDetail(props: { run: TimerRun; now: number; overlay: boolean; onClose(): void }) {
  let panel!: HTMLElement;
  onMount(() => {
    // Taken before the page's own Escape (which leaves the page), so Escape closes only the detail.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      props.onClose();
    };
    const onPointer = (event: PointerEvent) => {
      if (!panel.contains(event.target as Node)) props.onClose();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPointer, true);
    onCleanup(() => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPointer, true);
    });
  });
  return (
    <aside
      ref={panel}
      class="vask-timer-detail"
      classList={{ "vask-timer-detail--overlay": props.overlay, "vask-timer-detail--beside": !props.overlay }}
      data-slot={props.run.slotId}
      data-placement={props.overlay ? "overlay" : "beside"}
    >
      <div class="vask-timer-detail-head">
        <StatusDot dot={runDot(props.run.status)} />
        <span class="vask-timer-run-line">{runLineText(props.run, props.now)}</span>
      </div>
      {/* Bodies come from the agent: shown as text, never parsed as markup. */}
      <pre class="vask-timer-detail-body">{props.run.body || runHeadline(props.run)}</pre>
      <Show when={props.run.sessionId}>{(id) => <OpenSessionButton sessionId={id()} />}</Show>
    </aside>
  );
}
