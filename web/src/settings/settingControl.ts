import { type Accessor, createSignal } from "solid-js";
import type { SettingsStore } from "./settingsStore";

export type Toast = (text: string, level: "info" | "success" | "warning" | "error") => unknown;

/** The one text of a failed write: the engine's message when it gave one. */
export function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return typeof error === "string" && error ? error : String(error);
}

export interface SettingControl<T> {
  /** The value the control shows: the one being written, else the stored one (decoded). */
  value: Accessor<T>;
  /** Shows the value at once and writes it strictly; a refused write brings back the stored value and toasts why. */
  set(value: T): Promise<boolean>;
}

/**
 * A settings control bound to one dotted path. Writes are strict: the lenient form would keep a
 * refused change in the page and so show a failure as a success.
 */
export function createSettingControl<T>(
  settings: Pick<SettingsStore, "getSetting" | "putSetting">,
  path: string,
  decode: (stored: unknown) => T,
  toast: Toast,
): SettingControl<T> {
  const [pending, setPending] = createSignal<{ value: T }>();
  return {
    value: () => {
      const shown = pending();
      return shown ? shown.value : decode(settings.getSetting(path));
    },
    async set(value) {
      const mine = { value };
      setPending(mine);
      try {
        await settings.putSetting(path, value, { strict: true });
        return true;
      } catch (error) {
        toast(failureText(error), "error");
        return false;
      } finally {
        if (pending() === mine) setPending(undefined);
      }
    },
  };
}

export const booleanOr = (fallback: boolean) => (stored: unknown) => (typeof stored === "boolean" ? stored : fallback);
