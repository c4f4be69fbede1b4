// A device text is sent at most once: its key stays the same while the content does, so a resend
// after a failure is recognised by the friend service, and any change draws a new key.

export interface IdempotencyKeeper {
  keyFor(content: { destination: string; text: string; request: string | null }): string;
  clear(): void;
}

export function createIdempotencyKeeper(uuid: () => string = () => crypto.randomUUID()): IdempotencyKeeper {
  let held: { content: string; key: string } | undefined;
  return {
    keyFor({ destination, text, request }) {
      const content = JSON.stringify({ destination, text, request });
      if (held?.content !== content) held = { content, key: uuid() };
      return held.key;
    },
    clear() {
      held = undefined;
    },
  };
}
