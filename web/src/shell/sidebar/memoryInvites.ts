import { type Accessor, createSignal } from "solid-js";
import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";

// Invitations to share someone's memory bank, for the sidebar's bell. Read at mount, every
// 15 s, when the window comes back and when the bell opens; one answer at a time.

export const INVITES_REFRESH_MS = 15_000;

export interface MemoryInvite {
  id: string;
  owner: string;
  role: string;
  mission: string;
  createdAt: string;
}

export interface MemoryInvitesClient {
  memoryGrantsPending(): Promise<unknown>;
  memoryGrantAccept(bank: string): Promise<unknown>;
  memoryGrantDecline(bank: string): Promise<unknown>;
}

export interface MemoryInvites {
  invites: Accessor<MemoryInvite[]>;
  busy: Accessor<string | null>;
  load(): Promise<void>;
  answer(invite: MemoryInvite, accept: boolean): Promise<void>;
  /** Keeps the list read while the bell is shown. */
  start(): () => void;
}

/** The bank's name as the invitation tells it: its mission, else the id after its owner prefix. */
export function inviteBankName(invite: MemoryInvite): string {
  if (invite.mission) return invite.mission;
  const colon = invite.id.indexOf(":");
  return colon === -1 ? invite.id : invite.id.slice(colon + 1);
}

function readInvites(answer: unknown): MemoryInvite[] {
  const pending = isRecord(answer) && Array.isArray(answer.pending) ? answer.pending : [];
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return pending.flatMap((item) =>
    isRecord(item) && typeof item.id === "string" && item.id
      ? [
          {
            id: item.id,
            owner: text(item.owner),
            role: text(item.role),
            mission: text(item.mission),
            createdAt: text(item.created_at),
          },
        ]
      : [],
  );
}

export function createMemoryInvites(deps: { client: MemoryInvitesClient; clock: Clock }): MemoryInvites {
  const [invites, setInvites] = createSignal<MemoryInvite[]>([]);
  const [busy, setBusy] = createSignal<string | null>(null);

  async function load(): Promise<void> {
    try {
      setInvites(readInvites(await deps.client.memoryGrantsPending()));
    } catch (error) {
      console.warn("[memory-invites] load failed", error);
    }
  }

  return {
    invites,
    busy,
    load,
    async answer(invite, accept) {
      if (busy()) return;
      setBusy(invite.id);
      try {
        await (accept ? deps.client.memoryGrantAccept(invite.id) : deps.client.memoryGrantDecline(invite.id));
        setInvites((list) => list.filter((other) => other.id !== invite.id));
      } finally {
        setBusy(null);
      }
    },
    start() {
      void load();
      const timer = deps.clock.setInterval(() => void load(), INVITES_REFRESH_MS);
      const onFocus = () => void load();
      window.addEventListener("focus", onFocus);
      return () => {
        deps.clock.clearInterval(timer);
        window.removeEventListener("focus", onFocus);
      };
    },
  };
}
