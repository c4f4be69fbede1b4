// Incremental server-sent-event framing. The engine's streams are read as raw chunks by the event
// ledger, so the parser must give the same frames however the transport splits the bytes, and must
// refuse (rather than buffer without end or guess) when the input is not a well-formed stream.

export type SseFramingErrorCode = "invalid_utf8" | "frame_too_large";

export class SseFramingError extends Error {
  readonly code: SseFramingErrorCode;
  constructor(code: SseFramingErrorCode) {
    super(code);
    this.name = "SseFramingError";
    this.code = code;
  }
}

export interface SseFrame {
  event: string;
  data: string;
  id?: string;
  retryMs?: number;
}

export interface SseFrameParserOptions {
  fatalUtf8?: boolean;
  emitEmptyPing?: boolean;
  persistId?: boolean;
}

export interface SseFrameParser {
  /** Feeds one chunk; every completed frame goes to `onFrame` before any error is thrown. */
  push(chunk: string | Uint8Array, onFrame: (frame: SseFrame) => void, final?: boolean): void;
  /** Ends the input: flushes the decoder and, when asked, closes an unterminated frame. */
  finish(onFrame: (frame: SseFrame) => void, options?: { dispatchPartial?: boolean }): void;
  reset(): void;
  /** Set once an error was thrown; the stream position is lost until `reset`. */
  readonly failed: SseFramingError | null;
}

export function utf8ByteLength(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

function sequenceLength(lead: number): number {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Length of the longest prefix made only of complete, well-formed sequences. Only used once the
// native decoder has refused a chunk, to still deliver the frames that precede the bad byte.
function validUtf8Prefix(bytes: Uint8Array): number {
  let i = 0;
  while (i < bytes.length) {
    const lead = bytes[i]!;
    const len = sequenceLength(lead);
    if (len === 0 || i + len > bytes.length) return i;
    if (len > 1) {
      const second = bytes[i + 1]!;
      let lo = 0x80;
      let hi = 0xbf;
      if (lead === 0xe0) lo = 0xa0;
      else if (lead === 0xed) hi = 0x9f;
      else if (lead === 0xf0) lo = 0x90;
      else if (lead === 0xf4) hi = 0x8f;
      if (second < lo || second > hi) return i;
      for (let k = 2; k < len; k++) {
        const b = bytes[i + k]!;
        if (b < 0x80 || b > 0xbf) return i;
      }
    }
    i += len;
  }
  return i;
}

// Bytes at the end of a chunk that start a sequence the chunk does not finish.
function incompleteTail(bytes: Uint8Array): number {
  const stop = Math.max(0, bytes.length - 3);
  for (let i = bytes.length - 1; i >= stop; i--) {
    const b = bytes[i]!;
    if (b >= 0x80 && b <= 0xbf) continue;
    const len = sequenceLength(b);
    return len > bytes.length - i ? bytes.length - i : 0;
  }
  return 0;
}

export function createSseFrameParser(maxFrameBytes: number, options: SseFrameParserOptions = {}): SseFrameParser {
  if (!Number.isSafeInteger(maxFrameBytes) || maxFrameBytes < 1) throw new Error("Invalid SSE frame limit");
  const fatalUtf8 = options.fatalUtf8 ?? true;
  const emitEmptyPing = options.emitEmptyPing ?? false;
  const persistId = options.persistId ?? false;

  const strictDecoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  let lenientDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
  let carry: Uint8Array = new Uint8Array(0);
  let bomChecked = false;
  let buffer = "";
  let bufferBytes = 0;
  let frameBytes = 0;
  let dataLines: string[] = [];
  let eventName = "";
  let id: string | undefined;
  let retryMs: number | undefined;
  let failed: SseFramingError | null = null;

  function fail(code: SseFramingErrorCode): never {
    failed = new SseFramingError(code);
    throw failed;
  }

  function dispatch(onFrame: (frame: SseFrame) => void): void {
    const event = eventName || "message";
    if (dataLines.length > 0 || (emitEmptyPing && event === "ping")) {
      const frame: SseFrame = { event, data: dataLines.join("\n") };
      if (id !== undefined) frame.id = id;
      if (retryMs !== undefined) frame.retryMs = retryMs;
      onFrame(frame);
    }
    dataLines = [];
    eventName = "";
    retryMs = undefined;
    if (!persistId) id = undefined;
    frameBytes = 0;
  }

  function line(text: string, terminatorBytes: number, onFrame: (frame: SseFrame) => void): void {
    if (text === "") {
      dispatch(onFrame);
      return;
    }
    frameBytes += utf8ByteLength(text) + terminatorBytes;
    if (frameBytes > maxFrameBytes) fail("frame_too_large");
    if (text.charCodeAt(0) === 0x3a) return;
    const colon = text.indexOf(":");
    const field = colon < 0 ? text : text.slice(0, colon);
    let value = colon < 0 ? "" : text.slice(colon + 1);
    if (value.charCodeAt(0) === 0x20) value = value.slice(1);
    switch (field) {
      case "data":
        dataLines.push(value);
        break;
      case "event":
        eventName = value;
        break;
      case "id":
        if (!value.includes("\0")) id = value;
        break;
      case "retry":
        if (/^[0-9]+$/.test(value)) retryMs = Number(value);
        break;
    }
  }

  function consume(text: string, final: boolean, onFrame: (frame: SseFrame) => void): void {
    if (!bomChecked && text.length > 0) {
      bomChecked = true;
      if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    }
    const previous = buffer.length;
    buffer += text;
    // The old remainder holds no terminator except perhaps a CR waiting for its LF.
    let scan = previous > 0 && buffer.charCodeAt(previous - 1) === 0x0d ? previous - 1 : previous;
    let start = 0;
    let ended = false;
    for (; scan < buffer.length; scan++) {
      const c = buffer.charCodeAt(scan);
      if (c !== 0x0a && c !== 0x0d) continue;
      let terminator = 1;
      if (c === 0x0d) {
        if (scan + 1 === buffer.length && !final) break;
        if (buffer.charCodeAt(scan + 1) === 0x0a) terminator = 2;
      }
      line(buffer.slice(start, scan), terminator, onFrame);
      ended = true;
      scan += terminator - 1;
      start = scan + 1;
    }
    buffer = buffer.slice(start);
    bufferBytes = ended ? utf8ByteLength(buffer) : bufferBytes + utf8ByteLength(text);
    // A lone CR held back for a possible LF ends an empty line, which dispatches the frame and
    // never counts towards it.
    if (buffer !== "\r" && frameBytes + bufferBytes > maxFrameBytes) fail("frame_too_large");
  }

  function decode(chunk: Uint8Array, final: boolean, onFrame: (frame: SseFrame) => void): void {
    if (!fatalUtf8) {
      consume(lenientDecoder.decode(chunk, { stream: !final }), final, onFrame);
      return;
    }
    let bytes = chunk;
    if (carry.length > 0) {
      bytes = new Uint8Array(carry.length + chunk.length);
      bytes.set(carry);
      bytes.set(chunk, carry.length);
    }
    const tail = final ? 0 : incompleteTail(bytes);
    const whole = bytes.subarray(0, bytes.length - tail);
    let text: string;
    try {
      text = strictDecoder.decode(whole);
    } catch {
      const valid = validUtf8Prefix(whole);
      consume(strictDecoder.decode(whole.subarray(0, valid)), false, onFrame);
      fail("invalid_utf8");
    }
    carry = bytes.slice(bytes.length - tail);
    consume(text, final, onFrame);
  }

  function reset(): void {
    lenientDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
    carry = new Uint8Array(0);
    bomChecked = false;
    buffer = "";
    bufferBytes = 0;
    frameBytes = 0;
    dataLines = [];
    eventName = "";
    id = undefined;
    retryMs = undefined;
    failed = null;
  }

  return {
    push(chunk, onFrame, final = false) {
      if (failed) throw failed;
      if (typeof chunk === "string") consume(chunk, final, onFrame);
      else decode(chunk, final, onFrame);
    },
    finish(onFrame, finishOptions = {}) {
      if (failed) throw failed;
      decode(new Uint8Array(0), true, onFrame);
      if (finishOptions.dispatchPartial) {
        if (buffer !== "") {
          const rest = buffer;
          buffer = "";
          bufferBytes = 0;
          line(rest, 0, onFrame);
        }
        dispatch(onFrame);
      }
    },
    reset,
    get failed() {
      return failed;
    },
  };
}
