import type { Clock, TimerHandle } from "../../shared/clock";
import { type Accessor, createSignal } from "solid-js";
import { valueAt } from "./memoryStore";
import type { MemoryConfig } from "./memoryStore";

// The memory section's small rules: the invite phone check, which bank is written to, how banks
// are named and exported, and the second-click confirmation of destructive buttons.

export const CONFIRM_WINDOW_MS = 3_000;

/** An optional "+", a digit, 4 to 18 digits, spaces or hyphens, and a final digit. */
export const validPhone = (phone: string): boolean => /^\+?\d[\d -]{4,18}\d$/.test(phone.trim());

/** A bank id without the part up to its first ":". */
export function bankLabel(id: string): string {
  const cut = id.indexOf(":");
  return cut >= 0 ? id.slice(cut + 1) : id;
}

export const PERSONAL_BANK = "rud";

/** The bank memory is written to now, as the engine names it from the scoping. */
export function currentBankName(config: MemoryConfig | undefined): string {
  if (valueAt(config, "hindsight.scoping") === "per-project") {
    const workspace = valueAt(config, "workspaceName");
    return typeof workspace === "string" && workspace ? `${PERSONAL_BANK}-${workspace}` : PERSONAL_BANK;
  }
  const bankId = valueAt(config, "hindsight.bankId");
  return typeof bankId === "string" && bankId ? bankId : PERSONAL_BANK;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "memory-" + bank name + "-" + the local date as YYYYMMDD + ".json". */
export function exportFileName(bank: string, at: Date): string {
  return `memory-${bankLabel(bank)}-${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}.json`;
}

/** Hands a JSON document to the browser as a download, through a link with the download attribute. */
export function downloadJson(name: string, data: unknown, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([JSON.stringify(data, null, 2)], { type: "application/json" }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  doc.body.append(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click returns; the address can go at the next turn.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export interface Confirmation {
  armed: Accessor<boolean>;
  /** True on the press that confirms; the first press arms for three seconds. */
  press(): boolean;
  disarm(): void;
}

export function createConfirmation(clock: Clock, windowMs = CONFIRM_WINDOW_MS): Confirmation {
  const [armed, setArmed] = createSignal(false);
  let timer: TimerHandle | undefined;
  const disarm = () => {
    if (timer !== undefined) clock.clearTimeout(timer);
    timer = undefined;
    setArmed(false);
  };
  return {
    armed,
    press() {
      if (armed()) {
        disarm();
        return true;
      }
      setArmed(true);
      timer = clock.setTimeout(disarm, windowMs);
      return false;
    },
    disarm,
  };
}
