import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import { isRecord } from "../shared/json";
import type { MemoryReadiness } from "./dependencies";

// Which shared memory bank the current workspace is bound to, chosen from the composer's "+" menu.
// Only shared banks can be bound: the user's own shared ones and those others shared with them.

export interface SharedBank {
  id: string;
  mission: string;
  /** Set for a bank someone else shared with the user. */
  owner?: string;
}

/** A bank's name: its mission, else its id after the owner's prefix. */
export function bankLabel(bank: { id: string; mission?: string }): string {
  if (bank.mission) return bank.mission;
  const cut = bank.id.indexOf(":");
  return cut >= 0 ? bank.id.slice(cut + 1) : bank.id;
}

export function decodeSharedBanks(answer: unknown): SharedBank[] {
  if (!isRecord(answer)) return [];
  const read = (list: unknown, foreign: boolean): SharedBank[] =>
    (Array.isArray(list) ? list : []).flatMap((raw) => {
      if (!isRecord(raw) || typeof raw.id !== "string" || raw.kind !== "shared") return [];
      const bank: SharedBank = { id: raw.id, mission: typeof raw.mission === "string" ? raw.mission : "" };
      if (foreign) bank.owner = String(raw.ownerName ?? raw.owner ?? "");
      return [bank];
    });
  return [...read(answer.banks, false), ...read(answer.shared, true)];
}

export interface MemoryBindingClient {
  memoryBinding(): Promise<unknown>;
  putMemoryBinding(bank: string | null): Promise<unknown>;
  memoryBanks(): Promise<unknown>;
}

export interface MemoryBinding {
  bound: Accessor<string | null>;
  banks: Accessor<SharedBank[]>;
  failed: Accessor<boolean>;
  /** The menu's text for the binding. */
  label: Accessor<string>;
  tooltip: Accessor<string>;
  load(): Promise<void>;
  /** Binds (or with null unbinds) and says so. */
  bind(bank: string | null): Promise<void>;
}

export function createMemoryBinding(deps: {
  client: MemoryBindingClient;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
}): MemoryBinding {
  const [bound, setBound] = createSignal<string | null>(null);
  const [banks, setBanks] = createSignal<SharedBank[]>([]);
  const [failed, setFailed] = createSignal(false);
  const boundName = () => {
    const id = bound();
    if (!id) return "";
    return bankLabel(banks().find((bank) => bank.id === id) ?? { id });
  };
  const readBank = (answer: unknown) =>
    isRecord(answer) && typeof answer.bank === "string" && answer.bank ? answer.bank : null;

  return {
    bound,
    banks,
    failed,
    label: () => (bound() ? boundName() : t("workspace.binding.menuUnbound")),
    tooltip: () =>
      failed()
        ? t("workspace.binding.tipError")
        : bound()
          ? t("workspace.binding.tipBound", { bank: boundName() })
          : t("workspace.binding.tipUnbound"),
    async load() {
      try {
        const [binding, list] = await Promise.all([deps.client.memoryBinding(), deps.client.memoryBanks()]);
        setBanks(decodeSharedBanks(list));
        setBound(readBank(binding));
        setFailed(false);
      } catch {
        setFailed(true);
      }
    },
    async bind(bank) {
      try {
        setBound(readBank(await deps.client.putMemoryBinding(bank)));
        setFailed(false);
        deps.toast(
          bank ? t("workspace.binding.bound", { bank: boundName() }) : t("workspace.binding.unbound"),
          "success",
        );
      } catch (error) {
        setFailed(true);
        deps.toast(String((error as Error)?.message ?? error), "error");
      }
    },
  };
}

/** The memory item's tooltip: while memory is being prepared that says more than the binding. */
export function memoryIconTip(memory: MemoryReadiness, bindingTip: string): string {
  if (memory.state !== "pending" && memory.state !== "downloading") return bindingTip;
  return memory.percent === undefined
    ? t("home.embedAssets.iconTip")
    : t("home.embedAssets.iconTipPercent", { percent: Math.round(memory.percent) });
}
