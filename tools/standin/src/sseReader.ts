import assert from "node:assert/strict";

// The stand-ins' event streams as a browser's EventSource meets them: raw frames off the wire. For
// the stand-ins' own tests.

export interface Frame {
  event?: string;
  id?: string;
  data: string;
}

// The deadline only stops a test that would hang; frames come as fast as the machine allows.
const WAIT_MS = 60_000;

/** Waits until `predicate` holds, checking every few milliseconds; fails with `describe()` after a minute. */
export async function until(predicate: () => boolean, describe: () => string = () => ""): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  while (!predicate() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 5));
  assert.ok(predicate(), `timed out; ${describe()}`);
}

/** Reads one stream's frames as they come; `count` waits for the n-th one. */
export async function listen(url: string) {
  const controller = new AbortController();
  const res = await fetch(url, { signal: controller.signal });
  const frames: Frame[] = [];
  let ended = false;
  if (res.ok && res.body) {
    const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
    void (async () => {
      let buffer = "";
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += value;
          let end: number;
          while ((end = buffer.indexOf("\n\n")) >= 0) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const frame: Frame = { data: "" };
            const data: string[] = [];
            for (const line of block.split("\n")) {
              if (line.startsWith(":")) continue;
              const [field, ...rest] = line.split(": ");
              if (field === "data") data.push(rest.join(": "));
              else if (field === "event") frame.event = rest.join(": ");
              else if (field === "id") frame.id = rest.join(": ");
            }
            if (data.length) frames.push({ ...frame, data: data.join("\n") });
          }
        }
      } catch {
        // aborted or cut by the server
      }
      ended = true;
    })();
  }
  const stream = {
    status: res.status,
    frames,
    json: (i: number) => JSON.parse(frames[i].data),
    /** Every frame parsed, in order. */
    all: () => frames.map((f) => JSON.parse(f.data) as Record<string, any>),
    until: (predicate: () => boolean) =>
      until(predicate, () => `frames so far: ${JSON.stringify(frames).slice(-2000)}`),
    count: (n: number) => stream.until(() => frames.length >= n),
    ended: () => stream.until(() => ended),
    close: () => controller.abort(),
  };
  return stream;
}
