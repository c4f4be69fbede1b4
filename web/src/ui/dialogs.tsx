import { type JSX, Show, createSignal, createUniqueId, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { t } from "../i18n";
import { rectOf, registerDialogRect } from "./dialogRects";

interface FrameProps {
  title: string;
  onClose: () => void;
  overlayClass?: string;
  children: JSX.Element;
}

/** The shared modal frame: an overlay over the page, Escape and outside clicks close it. */
export function DialogFrame(props: FrameProps) {
  const titleId = createUniqueId();
  let dialog!: HTMLDivElement;
  onMount(() => {
    const unregister = registerDialogRect(rectOf(dialog));
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        props.onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    onCleanup(() => {
      unregister();
      document.removeEventListener("keydown", onKey);
    });
  });
  return (
    <Portal mount={document.body}>
      <div
        class={`vask-dialog-overlay ${props.overlayClass ?? ""}`}
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) props.onClose();
        }}
      >
        <div ref={dialog} class="vask-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
          <h2 id={titleId} class="vask-dialog-title">
            {props.title}
          </h2>
          {props.children}
        </div>
      </div>
    </Portal>
  );
}

export interface PromptDialogProps {
  title: string;
  initialValue?: string;
  allowEmpty?: boolean;
  onSubmit: (value: string) => void;
  onClose: () => void;
  overlayClass?: string;
}

export function PromptDialog(props: PromptDialogProps) {
  const [value, setValue] = createSignal(props.initialValue ?? "");
  const blocked = () => !props.allowEmpty && value().trim() === "";
  let input!: HTMLInputElement;
  const submit = () => {
    if (blocked()) return;
    props.onSubmit(value().trim());
    props.onClose();
  };
  onMount(() => {
    input.focus();
    input.select();
  });
  return (
    <DialogFrame title={props.title} onClose={props.onClose} overlayClass={props.overlayClass}>
      <input
        ref={input}
        class="vask-dialog-input"
        type="text"
        value={value()}
        onInput={(event) => setValue(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.isComposing) {
            event.preventDefault();
            submit();
          }
        }}
      />
      <div class="vask-dialog-actions">
        <button type="button" class="vask-dialog-button" onClick={() => props.onClose()}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          class="vask-dialog-button vask-dialog-button--primary"
          disabled={blocked()}
          onClick={submit}
        >
          {t("common.save")}
        </button>
      </div>
    </DialogFrame>
  );
}

export interface ConfirmDialogProps {
  title: string;
  message?: JSX.Element;
  messageClass?: string;
  confirmLabel?: string;
  onConfirm: () => void;
  onClose: () => void;
  overlayClass?: string;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  return (
    <DialogFrame title={props.title} onClose={props.onClose} overlayClass={props.overlayClass}>
      <Show when={props.message}>
        <p class={`vask-dialog-message ${props.messageClass ?? ""}`}>{props.message}</p>
      </Show>
      <div class="vask-dialog-actions">
        <button type="button" class="vask-dialog-button" onClick={() => props.onClose()}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          class="vask-dialog-button vask-dialog-button--danger"
          onClick={() => {
            props.onConfirm();
            props.onClose();
          }}
        >
          {props.confirmLabel ?? t("common.confirm")}
        </button>
      </div>
    </DialogFrame>
  );
}
