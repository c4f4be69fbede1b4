import { ToastHost } from "../ui/toast";

/** A pop-out window's frame; the app pane it carries joins with the pop-out windows themselves. */
export default function PopoutWindowShell(props: { label: string }) {
  return (
    <div class="vask-popout-shell" data-popout-label={props.label}>
      <ToastHost />
    </div>
  );
}
