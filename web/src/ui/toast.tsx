import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import CircleCheck from "lucide-solid/icons/circle-check";
import TriangleAlert from "lucide-solid/icons/triangle-exclamation-point";
import { For, Show, createSignal } from "solid-js";
import { Dynamic } from "solid-js/web";

export type ToastLevel = "info" | "success" | "warning" | "error";

export interface Toast {
  id: number;
  level: ToastLevel;
  text: string;
  onClick?: () => void;
}

export const MAX_TOASTS = 4;
export const TOAST_LIFETIME_MS = 3200;

const [toasts, setToasts] = createSignal<Toast[]>([]);
let nextId = 1;

export { toasts };

export function showToast(text: string, level: ToastLevel = "info", onClick?: () => void): number {
  const toast: Toast = { id: nextId++, level, text, onClick };
  setToasts((list) => [...list.slice(-(MAX_TOASTS - 1)), toast]);
  setTimeout(() => setToasts((list) => list.filter((item) => item.id !== toast.id)), TOAST_LIFETIME_MS);
  return toast.id;
}

const ICONS = { success: CircleCheck, warning: TriangleAlert, error: CircleAlert } as const;

export function ToastItemView(props: { toast: Toast }) {
  const icon = () => (props.toast.level === "info" ? undefined : ICONS[props.toast.level]);
  return (
    <div
      class={`vask-toast vask-toast--${props.toast.level}`}
      classList={{ "vask-toast--clickable": !!props.toast.onClick }}
      role={props.toast.level === "error" ? "alert" : "status"}
      onClick={() => props.toast.onClick?.()}
    >
      <Show when={icon()}>
        {(c) => <Dynamic component={c()} class="vask-toast-icon" size={15} aria-hidden="true" />}
      </Show>
      <span class="vask-toast-text">{props.toast.text}</span>
    </div>
  );
}

/** Shows the page's toasts at the bottom centre; one host per window. */
export function ToastHost() {
  return (
    <div class="vask-toast-host" aria-live="polite">
      <For each={toasts()}>{(toast) => <ToastItemView toast={toast} />}</For>
    </div>
  );
}
