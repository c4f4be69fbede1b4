import { createSignal, onCleanup } from "solid-js";
import { t } from "../i18n";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import { type AssetUrlClient, createAssetUrls } from "./images/assetUrls";
import { IMAGES_PER_STEP } from "./images/imageSteps";
import { type HistoryClient, createLocalImages } from "./images/localImages";
import { REVEAL_FAILED, type ServiceOrigins, revealRefusal } from "./images/reveal";
import type { AttachmentRecord } from "../sessions/types";
import { type SpeechClient, createSpeech } from "./speech/speech";
import { type SubagentClient, createSubagentStore } from "./subagents/subagentStore";
import type { SessionStore } from "../sessions/sessionStore";
import type { TextStorage } from "../native/storage";

// What the transcripts of a window share beyond one session: image asset URLs, how many images each
// image row shows, reading aloud, and a once-a-second clock for the live durations.

export type TranscriptClient = AssetUrlClient &
  SpeechClient &
  SubagentClient &
  HistoryClient & {
    subagentAbort(sessionId: string, subagentId: string): Promise<unknown>;
    listSessions(query?: { limit?: number }): Promise<{ sessions: ReadonlyArray<{ id: string; title?: string }> }>;
  };

export interface TranscriptStoreDeps {
  client: TranscriptClient;
  clock: Clock;
  storage: TextStorage;
  getSetting?: (path: string) => unknown;
  toast?: (text: string, level: "info" | "success" | "warning" | "error") => void;
  /** Goes to another screen of the window. */
  navigate?: (path: string) => void;
  /** Where the engine and the daemon are now. */
  origins?: () => ServiceOrigins;
  /** Asks the daemon to show a file in the file manager. */
  reveal?: (path: string) => Promise<{ ok: boolean; error?: string }>;
}

const REMEMBERED_IMAGE_ROWS = 256;

export function createTranscriptStore(deps: TranscriptStoreDeps) {
  const assets = createAssetUrls(deps.client);
  const localImages = createLocalImages(deps.client);
  const [imageCounts, setImageCounts] = createSignal<ReadonlyMap<string, number>>(new Map());
  const [now, setNow] = createSignal(deps.clock.now());
  const ticker = deps.clock.setInterval(() => setNow(deps.clock.now()), 1000);
  onCleanup(() => deps.clock.clearInterval(ticker));

  return {
    ...assets,
    now,
    speech: createSpeech(deps),
    open: (path: string) => deps.navigate?.(path),
    origins: (): ServiceOrigins => deps.origins?.() ?? { engine: "", daemon: "" },
    /** Shows an attachment in the file manager, if it is a file of this machine's services. */
    async revealAttachment(image: AttachmentRecord, shownWith: ServiceOrigins): Promise<void> {
      const refusal = revealRefusal(shownWith, deps.origins?.() ?? { engine: "", daemon: "" });
      if (refusal) return void deps.toast?.(refusal, "warning");
      const answer = await deps.reveal?.(image.path).catch(() => undefined);
      if (!answer?.ok) deps.toast?.(REVEAL_FAILED, "error");
    },
    /** The session image a local image link in a reply names, or null. */
    resolveLocalImage(store: SessionStore, messageId: string, src: string) {
      return localImages.resolve(
        {
          sessionId: store.sessionId,
          workspace: store.workspace,
          messages: () => store.timeline().flatMap((e) => (e.type === "message" ? (store.getMessage(e.id) ?? []) : [])),
          tool: store.getTool,
          nextCursor: () => store.nextCursor() ?? null,
          disposed: () => store.disposed,
        },
        messageId,
        src,
      );
    },
    /** A subagent's read-only store over its message pages (disposed by the caller). */
    subagentStore: (parent: SessionStore, subagentId: string): SessionStore =>
      createSubagentStore({ parent, subagentId, client: deps.client, clock: deps.clock, storage: deps.storage }),
    subagentInit: (sessionId: string, subagentId: string) => deps.client.getSubagentInit(sessionId, subagentId),
    /** The engine's recent sessions, for links to them. */
    recentSessions: async (limit = 50) => (await deps.client.listSessions({ limit })).sessions,
    async abortSubagent(sessionId: string, subagentId: string): Promise<void> {
      try {
        await deps.client.subagentAbort(sessionId, subagentId);
      } catch {
        deps.toast?.(t("session.subagent.abortFailed"), "error");
      }
    },
    /** How many images a row shows (per session row). */
    shownImages: (rowKey: string): number => imageCounts().get(rowKey) ?? IMAGES_PER_STEP,
    showMoreImages(rowKey: string): void {
      const next = new Map(imageCounts());
      const count = (next.get(rowKey) ?? IMAGES_PER_STEP) + IMAGES_PER_STEP;
      next.delete(rowKey);
      next.set(rowKey, count);
      while (next.size > REMEMBERED_IMAGE_ROWS) next.delete(next.keys().next().value!);
      setImageCounts(next);
    },
  };
}

export type TranscriptStore = ReturnType<typeof createTranscriptStore>;
export const [TranscriptProvider, useTranscript] = createStoreContext<TranscriptStore>("useTranscript");
