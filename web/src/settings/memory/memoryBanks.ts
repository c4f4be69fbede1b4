import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import { downloadJson, exportFileName, validPhone } from "./memoryRules";

// The cloud memory's banks: the user's own, those shared with them, the recall set, members and
// invitations, export and import. Each kind of change runs one at a time.

export interface MemoryBanksClient {
  memoryBanks(): Promise<unknown>;
  memoryRecallSet(): Promise<unknown>;
  putMemoryRecallSet(banks: string[]): Promise<unknown>;
  createMemoryBank(id: string): Promise<unknown>;
  deleteMemoryBank(bank: string): Promise<unknown>;
  memoryBankMembers(bank: string): Promise<unknown>;
  memorySearchUser(phone: string): Promise<unknown>;
  grantMemoryBank(bank: string, userId: string, role: string): Promise<unknown>;
  revokeMemoryBank(bank: string, userId: string): Promise<unknown>;
  exportMemoryBank(bank: string): Promise<unknown>;
  importMemoryBank(bank: string, data: Record<string, unknown>): Promise<unknown>;
}

export interface Bank {
  id: string;
  kind: string;
  mission: string;
  /** Set for banks shared with the user. */
  owner?: string;
  role?: "read" | "write";
}

export interface Member {
  userId: string;
  role: string;
  pending: boolean;
}

export interface FoundUser {
  userId: string;
  name: string;
}

export interface MemoryBanksDeps {
  client: MemoryBanksClient;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
  clock: { now(): number };
  /** Hands the export to the browser; a link with the download attribute in the page. */
  download?(name: string, data: unknown): void;
}

export interface MemoryBanks {
  own: Accessor<Bank[]>;
  shared: Accessor<Bank[]>;
  recallSet: Accessor<string[]>;
  state: Accessor<"loading" | "ready" | "error">;
  busy: Accessor<string | undefined>;
  load(): Promise<void>;
  create(id: string): Promise<void>;
  toggleRecall(id: string): Promise<void>;
  members(bank: string): Promise<{ owner: string; members: Member[] } | undefined>;
  /** The user a phone number finds, or undefined (after saying why). */
  lookup(phone: string): Promise<FoundUser | undefined>;
  invite(bank: string, user: FoundUser, role: "read" | "write"): Promise<boolean>;
  revoke(bank: string, userId: string): Promise<boolean>;
  exportBank(bank: string): Promise<void>;
  importInto(bank: string, fileText: string): Promise<void>;
  remove(bank: string, current: string): Promise<void>;
}

const message = (error: unknown) => String((error as Error)?.message ?? error);
const text = (value: unknown) => (typeof value === "string" ? value : "");

function decodeBanks(list: unknown, shared: boolean): Bank[] {
  return (Array.isArray(list) ? list : []).flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.id !== "string") return [];
    const bank: Bank = { id: raw.id, kind: shared ? "shared" : text(raw.kind), mission: text(raw.mission) };
    if (shared) {
      bank.owner = text(raw.ownerName) || text(raw.owner);
      bank.role = raw.role === "write" ? "write" : "read";
    }
    return [bank];
  });
}

const ids = (answer: unknown) =>
  isRecord(answer) && Array.isArray(answer.banks) ? answer.banks.filter((b): b is string => typeof b === "string") : [];

export function createMemoryBanks(deps: MemoryBanksDeps): MemoryBanks {
  const [own, setOwn] = createSignal<Bank[]>([]);
  const [shared, setShared] = createSignal<Bank[]>([]);
  const [recallSet, setRecallSet] = createSignal<string[]>([]);
  const [state, setState] = createSignal<"loading" | "ready" | "error">("loading");
  const [busy, setBusy] = createSignal<string>();
  const running = new Set<string>();

  /** One run per kind; a second press while one runs does nothing. */
  async function once<T>(kind: string, run: () => Promise<T>): Promise<T | undefined> {
    if (running.has(kind)) return undefined;
    running.add(kind);
    setBusy(kind);
    try {
      return await run();
    } catch (error) {
      deps.toast(message(error), "error");
      return undefined;
    } finally {
      running.delete(kind);
      setBusy(running.size > 0 ? [...running][0] : undefined);
    }
  }

  async function load() {
    try {
      const answer = await deps.client.memoryBanks();
      setOwn(decodeBanks(isRecord(answer) ? answer.banks : undefined, false));
      setShared(decodeBanks(isRecord(answer) ? answer.shared : undefined, true));
      setRecallSet(ids(await deps.client.memoryRecallSet()));
      setState("ready");
    } catch {
      setState("error");
    }
  }

  return {
    own,
    shared,
    recallSet,
    state,
    busy,
    load,
    async create(id) {
      const trimmed = id.trim();
      if (!trimmed) return;
      await once("create", async () => {
        await deps.client.createMemoryBank(trimmed);
        deps.toast(t("settings.memory.hs.banks.createDone"), "success");
        await load();
      });
    },
    async toggleRecall(id) {
      await once("recall", async () => {
        const current = recallSet();
        const next = current.includes(id) ? current.filter((b) => b !== id) : [...current, id];
        setRecallSet(ids(await deps.client.putMemoryRecallSet(next)));
      });
    },
    async members(bank) {
      try {
        const answer = await deps.client.memoryBankMembers(bank);
        const raw = isRecord(answer) ? answer : {};
        const members = (Array.isArray(raw.members) ? raw.members : []).flatMap((m) =>
          isRecord(m) && typeof m.user_id === "string"
            ? [{ userId: m.user_id, role: text(m.role), pending: m.status === "pending" }]
            : [],
        );
        return { owner: text(raw.owner), members };
      } catch (error) {
        deps.toast(message(error), "error");
        return undefined;
      }
    },
    async lookup(phone) {
      if (!validPhone(phone)) {
        deps.toast(t("settings.memory.hs.banks.phoneInvalid"), "warning");
        return undefined;
      }
      return once("invite", async () => {
        const answer = await deps.client.memorySearchUser(phone.trim());
        const first = isRecord(answer) && Array.isArray(answer.items) ? answer.items[0] : undefined;
        if (!isRecord(first) || typeof first.user_id !== "string") {
          deps.toast(t("settings.memory.hs.banks.phoneNotFound"), "warning");
          return undefined;
        }
        return { userId: first.user_id, name: text(first.nickname) || first.user_id };
      });
    },
    async invite(bank, user, role) {
      const done = await once("invite", async () => {
        await deps.client.grantMemoryBank(bank, user.userId, role);
        deps.toast(t("settings.memory.hs.banks.inviteSent"), "success");
        return true;
      });
      return done === true;
    },
    async revoke(bank, userId) {
      const done = await once("revoke", async () => {
        await deps.client.revokeMemoryBank(bank, userId);
        return true;
      });
      return done === true;
    },
    async exportBank(bank) {
      await once("export", async () => {
        const data = await deps.client.exportMemoryBank(bank);
        (deps.download ?? downloadJson)(exportFileName(bank, new Date(deps.clock.now())), data);
        deps.toast(t("settings.memory.hs.banks.exportDone"), "success");
      });
    },
    async importInto(bank, fileText) {
      let data: unknown;
      try {
        data = JSON.parse(fileText);
      } catch {
        deps.toast(t("settings.memory.hs.banks.importInvalid"), "error");
        return;
      }
      if (!isRecord(data)) {
        deps.toast(t("settings.memory.hs.banks.importInvalid"), "error");
        return;
      }
      await once("import", async () => {
        const answer = await deps.client.importMemoryBank(bank, data);
        const counts = isRecord(answer) ? answer : {};
        deps.toast(
          t("settings.memory.hs.banks.importDone", {
            imported: Number(counts.imported ?? 0),
            skipped: Number(counts.skipped ?? 0),
          }),
          "success",
        );
      });
    },
    async remove(bank, current) {
      await once("delete", async () => {
        await deps.client.deleteMemoryBank(bank);
        const wasCurrent = bank === current || bank.endsWith(`:${current}`);
        deps.toast(
          t(wasCurrent ? "settings.memory.hs.banks.deletedCurrent" : "settings.memory.hs.banks.deleteDone"),
          "success",
        );
        await load();
      });
    },
  };
}
