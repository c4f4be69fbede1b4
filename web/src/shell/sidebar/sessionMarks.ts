import { type Accessor, createSignal } from "solid-js";
import type { TextStorage } from "../../native/storage";
import { isRecord } from "../../shared/json";

// The user's own marks on sessions, kept in this machine's web storage: which sessions are pinned
// and when each one was last opened from the list (for the unread dot).

export const PINS_KEY = "vask_session_pins";
export const READ_KEY = "vask_session_read";

function parse(text: string | undefined): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readPins(storage: TextStorage): Set<string> {
  const value = parse(storage.readText(PINS_KEY));
  return new Set(Array.isArray(value) ? value.filter((id): id is string => typeof id === "string" && id !== "") : []);
}

export function readReadMarks(storage: TextStorage): Record<string, number> {
  const value = parse(storage.readText(READ_KEY));
  if (!isRecord(value)) return {};
  const marks: Record<string, number> = {};
  for (const [id, at] of Object.entries(value)) if (typeof at === "number" && Number.isFinite(at)) marks[id] = at;
  return marks;
}

export interface SessionMarks {
  pins: Accessor<ReadonlySet<string>>;
  togglePin(id: string): void;
  readAt(id: string): number | undefined;
  markRead(id: string, at: number): void;
}

export function createSessionMarks(storage: TextStorage): SessionMarks {
  const [pins, setPins] = createSignal<ReadonlySet<string>>(readPins(storage));
  const [read, setRead] = createSignal(readReadMarks(storage));
  return {
    pins,
    togglePin(id) {
      const next = new Set(pins());
      if (!next.delete(id)) next.add(id);
      setPins(next);
      storage.writeText(PINS_KEY, JSON.stringify([...next]));
    },
    readAt: (id) => read()[id],
    markRead(id, at) {
      const next = { ...read(), [id]: at };
      setRead(next);
      storage.writeText(READ_KEY, JSON.stringify(next));
    },
  };
}
