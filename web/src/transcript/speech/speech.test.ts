import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { DIGEST_CACHE_SIZE, createDigests, digestContext } from "./digest";
import { SCHEDULE_AHEAD_S, playSpeech, speechChunks } from "./playback";

const conversation = [
  { role: "user" as const, text: "第一问" },
  { role: "assistant" as const, text: "第一答" },
  { role: "user" as const, text: "第二问" },
  { role: "assistant" as const, text: "第二答" },
  { role: "user" as const, text: "第三问" },
  { role: "assistant" as const, text: "第三答" },
];

function stream(...pieces: string[]): ReadableStream<Uint8Array> {
  const bytes = pieces.map((p) => new TextEncoder().encode(p));
  return new ReadableStream({
    pull(controller) {
      const next = bytes.shift();
      if (next) controller.enqueue(next);
      else controller.close();
    },
  });
}

const audio = (n: number) => btoa(String.fromCharCode(n, n, n));

describe("narration digest", () => {
  it("sends the reply alone, the conversation from the second-to-last prompt, or all of it, keeping the last 8,000 characters", () => {
    expect(digestContext("last", "第三答", conversation)).toBe("第三答");
    expect(digestContext("recent2", "第三答", conversation)).toBe(
      "用户：第二问\n助手：第二答\n用户：第三问\n助手：第三答",
    );
    expect(digestContext("all", "第三答", conversation).split("\n")).toHaveLength(6);
    const long = digestContext("all", "", [
      { role: "user", text: "x".repeat(9000) },
      { role: "assistant", text: "尾" },
    ]);
    expect(long).toHaveLength(8000);
    expect(long.endsWith("助手：尾")).toBe(true);
  });

  it("reads the scope once, caches digests per key and context (at most 50), and fails empty, late or blank", async () => {
    const clock = createFakeClock();
    const asked: string[] = [];
    let answer: (user: string) => Promise<unknown> = async (user) => ({ text: `稿：${user}` });
    let configs = 0;
    const digests = createDigests({
      clock,
      client: {
        auxConfig: async () => (configs++, { ttsDigest: { contextScope: "recent2" } }),
        auxComplete: (request) => (asked.push(request.user), answer(request.user)),
      },
    });
    expect(await digests.contextScope()).toBe("recent2");
    await digests.contextScope();
    expect(configs).toBe(1);

    expect(await digests.digest("m1:p0", "甲")).toBe("稿：甲");
    expect(await digests.digest("m1:p0", "甲")).toBe("稿：甲");
    expect(await digests.digest("m1:p0", "乙")).toBe("稿：乙");
    expect(asked).toEqual(["甲", "乙"]);
    for (let i = 0; i < DIGEST_CACHE_SIZE + 5; i++) await digests.digest(`notify:s${i}`, "丙");
    expect(digests.cachedKeys()).toHaveLength(50);
    expect(digests.cachedKeys()).not.toContain("m1:p0");
    // a changed narration prompt or scope drops what was made under the old one
    digests.clear();
    expect(digests.cachedKeys()).toEqual([]);
    await digests.contextScope();
    expect(configs).toBe(2);

    await expect(digests.digest("k", "  ")).rejects.toThrow("没有可朗读的文本");
    answer = async () => ({ text: " " });
    await expect(digests.digest("k", "丁")).rejects.toThrow("ttsDigest 空稿或超时");
    answer = () => new Promise(() => undefined);
    const late = digests.digest("k", "戊");
    const failed = expect(late).rejects.toThrow("ttsDigest 空稿或超时");
    await clock.advance(7_999);
    await clock.advance(1);
    await failed;
  });
});

describe("speech stream", () => {
  it("reads data lines split anywhere across reads, ignoring other lines, and stops on an error line", async () => {
    const chunks = [];
    for await (const chunk of speechChunks(
      stream(
        `: hello\ndata: {"audio_base64":"${audio(1)}"}\nda`,
        `ta: {"audio_base64":"${audio(2)}"}\r\n\nevent: x\n`,
        `data: {"error":"boom"}\n`,
      ),
    ))
      chunks.push(chunk);
    expect(chunks.map((c) => (c.error ? c.error : c.audio![0]))).toEqual([1, 2, "boom"]);
  });

  it("decodes each chunk on its own and schedules it right after the previous one, never sooner than 30 ms ahead", async () => {
    const started: number[] = [];
    const decoded: number[] = [];
    const context = {
      currentTime: 10,
      destination: {} as AudioNode,
      async decodeAudioData(bytes: ArrayBuffer) {
        const n = new Uint8Array(bytes)[0];
        decoded.push(n);
        // The clock runs on while a chunk decodes; chunk 3 arrives after the first two have played.
        if (n === 3) context.currentTime = 20;
        return { duration: n * 0.5 } as AudioBuffer;
      },
      createBufferSource() {
        return {
          buffer: null,
          connect() {},
          start: (at: number) => started.push(at),
          stop() {},
        } as unknown as AudioBufferSourceNode;
      },
    };
    const lines = [1, 2, 3].map((n) => `data: {"audio_base64":"${audio(n)}"}\n`);
    const result = await playSpeech(stream(...lines), context as never, new AbortController().signal);
    expect(decoded).toEqual([1, 2, 3]);
    expect(started[0]).toBeCloseTo(10 + SCHEDULE_AHEAD_S, 10);
    expect(started[1]).toBeCloseTo(10 + SCHEDULE_AHEAD_S + 0.5, 10);
    expect(started[2]).toBeCloseTo(20 + SCHEDULE_AHEAD_S, 10);
    expect(result.endsAt).toBeCloseTo(20 + SCHEDULE_AHEAD_S + 1.5, 10);
    await expect(
      playSpeech(stream(lines[0], `data: {"error":"voice down"}\n`), context as never, new AbortController().signal),
    ).rejects.toThrow("voice down");
  });
});
