import { type JSX, createUniqueId, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { trapTab } from "../../shell/focusTrap";

export interface FriendsDialogProps {
  title: string;
  onClose: () => void;
  children: JSX.Element;
  class?: string;
}

/**
 * The workspace's modal layer. The workspace shows one dialog at a time; while it is open, Tab
 * stays inside it, and on closing the focus goes back where it was, so a keyboard user is not left
 * at the top of the page.
 */
export function FriendsDialog(props: FriendsDialogProps) {
  const titleId = createUniqueId();
  let dialog!: HTMLDivElement;
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  // Keys are taken on the document: focus may have left the dialog (another window was used
  // meanwhile), and Escape and Tab still belong to it while it is open.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      props.onClose();
    } else trapTab(event, dialog);
  };
  onMount(() => {
    const first =
      dialog.querySelector<HTMLElement>("input:not([disabled]), textarea:not([disabled])") ??
      dialog.querySelector<HTMLElement>("button:not([disabled])");
    (first ?? dialog).focus();
    document.addEventListener("keydown", onKeyDown);
    onCleanup(() => {
      document.removeEventListener("keydown", onKeyDown);
      if (previous?.isConnected) previous.focus();
    });
  });
  return (
    <Portal mount={document.body}>
      <div
        class="friends-dialog-layer"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) props.onClose();
        }}
      >
        <div
          ref={dialog}
          class={`friends-dialog ${props.class ?? ""}`}
          role="dialog"
          aria-modal="true"
          aria-labelledby={titleId}
          tabIndex={-1}
        >
          <h2 id={titleId} class="friends-dialog-title">
            {props.title}
          </h2>
          {props.children}
        </div>
      </div>
    </Portal>
  );
}
