import type { PopoutBus, PopoutEvent } from "../popout/popoutEvents";

/** The shell's bus between windows, in one page: every emit reaches every listener and is recorded. */
export function createFakePopoutBus() {
  const emitted: [PopoutEvent, unknown][] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bus: PopoutBus = {
    emit(event, payload) {
      emitted.push([event, payload]);
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? listeners.set(event, new Set()).get(event)!;
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return Promise.resolve(() => void set.delete(h));
    },
  };
  /** The payloads emitted under one name, in order. */
  const named = (event: PopoutEvent) => emitted.filter(([e]) => e === event).map(([, p]) => p);
  return { bus, emitted, named };
}
