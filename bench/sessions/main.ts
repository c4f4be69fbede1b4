// The bundle's entry: records the sessions from the stand-in engine, then measures the store.
import type { Step } from "../../tools/standin/src/roles/engineScripts";
import { startRecorder } from "./recording";
import { type BenchData, runStoreBench } from "./store_bench";

export const SIZES = { deltas: { small: 100, large: 10_000 }, frames: { small: 1_000, large: 10_000 } };
export const DELTAS = 20_000;
const THOUGHTS = 20;

const PROSE =
  "## 改动说明\n\nThe upload now sends chunks of 1 MiB and retries each one up to three times. " +
  "分片失败时只重传那一片，`src/upload.ts:42` 里的偏移量修正了。\n\n" +
  "```ts\nexport const CHUNK = 1024 * 1024;\n```\n\n- 测试全部通过\n- the table below lists the formats\n\n";

/** A reply the engine streams in exactly `count` deltas (it cuts text into 4 to 16 characters, cycling). */
function replyOf(count: number): string {
  let length = 0;
  for (let n = 0; n < count; n++) length += 4 + ((n * 7) % 13);
  const chars = Array.from(PROSE);
  return Array.from({ length }, (_, i) => chars[i % chars.length]).join("");
}

async function record(): Promise<BenchData> {
  const recorder = await startRecorder();
  const streaming: Step[] = [{ do: "text", text: replyOf(DELTAS) }];
  // Thinking steps each end with a change frame naming the one message that changed.
  const thinking: Step[] = Array.from({ length: THOUGHTS }, (_, i) => ({ do: "thinking", text: `step ${i}` }));
  try {
    const session = (size: number, mode: "view" | "events", steps: Step[]) => recorder.record(size, mode, steps);
    return {
      deltas: {
        view: {
          small: await session(SIZES.deltas.small, "view", streaming),
          large: await session(SIZES.deltas.large, "view", streaming),
        },
        events: {
          small: await session(SIZES.deltas.small, "events", streaming),
          large: await session(SIZES.deltas.large, "events", streaming),
        },
      },
      frames: {
        view: {
          small: await session(SIZES.frames.small, "view", thinking),
          large: await session(SIZES.frames.large, "view", thinking),
        },
        events: {
          small: await session(SIZES.frames.small, "events", []),
          large: await session(SIZES.frames.large, "events", []),
        },
      },
    };
  } finally {
    await recorder.close();
  }
}

export async function runSessionsBench() {
  // The engine is gone before anything is measured; only the recorded texts stay.
  const result = await runStoreBench(await record());
  return { ...result, sizes: SIZES };
}
