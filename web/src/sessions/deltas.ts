import { normalizePart } from "./messages";
import type { StoreCore } from "./storeCore";
import type { MessagePart } from "./types";
import { renderViewItem } from "./viewRebuild";

// Streamed text reaches the records once per frame: deltas are coalesced per part and applied in
// one go, and each flush touches only the records of the parts that grew, whatever the session's
// length. Confirmations of delta events wait for the flush that applied them.

interface Buffered {
  messageId: string;
  partId: string;
  partType: string;
  text: string;
}

export interface DeltaBuffer {
  /** Resolves once everything buffered so far has been applied. */
  flushed(): Promise<void>;
  dispose(): void;
}

export function installDeltaBuffer(core: StoreCore): DeltaBuffer {
  let buffers = new Map<string, Buffered>();
  let views = new Set<string>();
  let waiters: Array<() => void> = [];
  let cancel: (() => void) | null = null;

  const schedule = () => {
    if (!cancel && !core.disposed) cancel = core.deps.frames.request(flush);
  };

  function append(entry: Buffered): void {
    const message = core.messages.get(entry.messageId);
    if (!message) return;
    const parts = message.parts;
    const index = parts.findIndex((p) => p.id === entry.partId);
    const next = parts.slice();
    if (index < 0) {
      const part: MessagePart = {
        ...normalizePart({ id: entry.partId, kind: entry.partType }, parts.length),
        text: entry.text,
        startedAt: core.now(),
      };
      next.push(part);
    } else {
      const part = parts[index];
      next[index] = { ...part, text: (part.text ?? "") + entry.text, startedAt: part.startedAt ?? core.now() };
    }
    core.messages.set(message.id, { ...message, parts: next, streaming: true });
  }

  function flush(): void {
    cancel?.();
    cancel = null;
    const pending = buffers;
    const dirty = views;
    const done = waiters;
    buffers = new Map();
    views = new Set();
    waiters = [];
    if (pending.size || dirty.size) {
      core.batch(() => {
        for (const entry of pending.values()) append(entry);
        for (const id of dirty) renderViewItem(core, id);
      });
    }
    for (const resolve of done) resolve();
  }

  core.bufferDelta = (messageId, partId, partType, delta) => {
    const key = `${messageId}\u0000${partId}`;
    const entry = buffers.get(key);
    if (entry) entry.text += delta;
    else buffers.set(key, { messageId, partId, partType, text: delta });
    schedule();
  };
  core.renderLater = (messageId) => {
    views.add(messageId);
    schedule();
  };
  core.flushDeltas = flush;

  return {
    flushed() {
      if (!buffers.size && !views.size) return Promise.resolve();
      return new Promise<void>((resolve) => waiters.push(resolve));
    },
    dispose() {
      cancel?.();
      cancel = null;
      buffers = new Map();
      views = new Set();
      const done = waiters;
      waiters = [];
      for (const resolve of done) resolve();
    },
  };
}
