import { type Accessor, type Setter, createSignal } from "solid-js";

// Records keyed by id, each with its own signal and change counter: writing one record wakes only
// the computations that read that record, so a transcript row re-renders alone. A write of the very
// same object is no change at all, which is how page applications and rebuilds leave unchanged
// records untouched.

interface Slot<T> {
  value: T | undefined;
  version: number;
  /** Made the first time someone reads the record reactively. */
  signal?: [Accessor<number>, Setter<number>];
}

export interface RecordMap<T> {
  /** The record without tracking (for the store's own work). */
  get(id: string): T | undefined;
  /** A reactive read of one record, present or not yet. */
  use(id: string): Accessor<T | undefined>;
  /** Stores `value`; false (and nothing woken) when it is the object already stored. */
  set(id: string, value: T): boolean;
  delete(id: string): boolean;
  has(id: string): boolean;
  /** How many times the record changed. */
  version(id: string): number;
  keys(): IterableIterator<string>;
  values(): T[];
  /** Reactive: wakes on any change of any record (for views over the whole collection). */
  track(): void;
  readonly size: number;
  clear(): void;
}

export function createRecordMap<T>(): RecordMap<T> {
  const slots = new Map<string, Slot<T>>();
  let size = 0;
  // Made only when someone watches the whole collection, so writes stay cheap otherwise.
  let all: [Accessor<number>, Setter<number>] | undefined;
  let changes = 0;

  const wake = (slot: Slot<T>) => {
    slot.version += 1;
    slot.signal?.[1](slot.version);
    changes += 1;
    all?.[1](changes);
  };

  const remove = (id: string, slot: Slot<T>) => {
    if (slot.value === undefined) return false;
    slot.value = undefined;
    size -= 1;
    wake(slot);
    // Nobody reads it reactively: nothing to keep for them.
    if (!slot.signal) slots.delete(id);
    return true;
  };

  return {
    get: (id) => slots.get(id)?.value,
    use(id) {
      let slot = slots.get(id);
      if (!slot) slots.set(id, (slot = { value: undefined, version: 0 }));
      const signal = (slot.signal ??= createSignal(slot.version, { equals: false }));
      const current = slot;
      return () => {
        signal[0]();
        return current.value;
      };
    },
    set(id, value) {
      let slot = slots.get(id);
      if (!slot) slots.set(id, (slot = { value: undefined, version: 0 }));
      if (slot.value === value) return false;
      if (slot.value === undefined) size += 1;
      slot.value = value;
      wake(slot);
      return true;
    },
    delete(id) {
      const slot = slots.get(id);
      return slot ? remove(id, slot) : false;
    },
    has: (id) => slots.get(id)?.value !== undefined,
    version: (id) => slots.get(id)?.version ?? 0,
    *keys() {
      for (const [id, slot] of slots) if (slot.value !== undefined) yield id;
    },
    values() {
      const out: T[] = [];
      for (const slot of slots.values()) if (slot.value !== undefined) out.push(slot.value);
      return out;
    },
    track() {
      (all ??= createSignal(changes, { equals: false }))[0]();
    },
    get size() {
      return size;
    },
    clear() {
      for (const [id, slot] of [...slots]) remove(id, slot);
    },
  };
}
