import { createSignal } from "solid-js";
import { isRecord } from "../shared/json";

// What the daemon's reception did with one friend session: its jobs and the receipts it wrote.
// Loaded whenever something may have changed it (a friend change, a new owner), one load at a time
// with one more queued behind it, so a burst of changes costs two requests.

export interface ReceptionItem {
  phase: string;
  createdAt: unknown;
  text: string | null;
}

export interface ReceptionViewDeps {
  sessionId: string;
  view(body: { sessionId: string }): Promise<unknown>;
  ownerRevision(): number;
  onOwnerChange(listener: () => void): () => void;
  onFriendChange(listener: () => void): () => void;
}

function readAnswer(answer: unknown): { items: ReceptionItem[]; jobs: string[] } {
  const a = isRecord(answer) ? answer : {};
  const items = (Array.isArray(a.items) ? a.items : []).filter(isRecord).map((item) => ({
    phase: typeof item.phase === "string" ? item.phase : "",
    createdAt: item.createdAt,
    text: typeof item.text === "string" && item.text !== "" ? item.text : null,
  }));
  const jobs = (Array.isArray(a.jobs) ? a.jobs : [])
    .filter(isRecord)
    .map((job) => (typeof job.state === "string" ? job.state : ""));
  return { items, jobs };
}

export function createReceptionView(deps: ReceptionViewDeps) {
  const [items, setItems] = createSignal<ReceptionItem[]>([]);
  const [jobs, setJobs] = createSignal<string[]>([]);
  const [failed, setFailed] = createSignal(false);
  let running = false;
  let again = false;

  async function load(): Promise<void> {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        const revision = deps.ownerRevision();
        try {
          const answer = readAnswer(await deps.view({ sessionId: deps.sessionId }));
          if (revision !== deps.ownerRevision()) continue;
          setItems(answer.items);
          setJobs(answer.jobs);
          setFailed(false);
        } catch {
          if (revision === deps.ownerRevision()) setFailed(true);
        }
      } while (again);
    } finally {
      running = false;
    }
  }

  /** Starts loading and following changes; the returned function stops. */
  function start(): () => void {
    const stopFriends = deps.onFriendChange(() => void load());
    const stopOwner = deps.onOwnerChange(() => {
      setItems([]);
      setJobs([]);
      setFailed(false);
      void load();
    });
    void load();
    return () => {
      stopFriends();
      stopOwner();
    };
  }

  return { items, jobs, failed, load, start };
}
