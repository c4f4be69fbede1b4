import { type Accessor, createSignal } from "solid-js";

// Apps ask the user to pick friends; the picker shows one request at a time, in arrival order,
// and the next one only once the shown one is answered.

export interface PickRequest {
  appName: string;
  note?: string;
}

export interface PickResult {
  userIds: string[];
  text: string;
}

export interface PickQueue {
  /** The request the picker should show now, if any. */
  current: Accessor<PickRequest | null>;
  enqueue(request: PickRequest, answer: (result: PickResult | null) => void): void;
  /** Answers the shown request (null: cancelled) and moves on to the next. */
  resolve(result: PickResult | null): void;
  /** Drops the requests of a frame that went away without answering them. */
  dropWhere(matches: (request: PickRequest) => boolean): void;
}

export function createPickQueue(): PickQueue {
  const waiting: Array<{ request: PickRequest; answer: (result: PickResult | null) => void }> = [];
  const [current, setCurrent] = createSignal<PickRequest | null>(null);
  const show = () => setCurrent(waiting[0]?.request ?? null);
  return {
    current,
    enqueue(request, answer) {
      waiting.push({ request, answer });
      if (waiting.length === 1) show();
    },
    resolve(result) {
      const head = waiting.shift();
      show();
      head?.answer(result);
    },
    dropWhere(matches) {
      for (let i = waiting.length - 1; i > 0; i--) if (matches(waiting[i].request)) waiting.splice(i, 1);
    },
  };
}
