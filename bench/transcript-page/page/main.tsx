// The transcript page's bench: the real session page (store, rows, cards) against the same virtual
// list drawing the same messages as plain text rows. Driven from run.mjs through window.__bench.
import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { PageRoot } from "../../../web/src/app/PageRoot";
import { createPageStores } from "../../../web/src/app/pageStores";
import { agentApi } from "../../../web/src/services/agent";
import type { SessionStore } from "../../../web/src/sessions/sessionStore";
import { SessionPage } from "../../../web/src/transcript/SessionPage";
import { TranscriptList } from "../../../web/src/transcript/TranscriptList";
import type { Row } from "../../../web/src/transcript/rowTypes";

const host = document.getElementById("host")!;
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const scroller = () => host.querySelector<HTMLDivElement>(".vask-transcript-scroller")!;

async function painted(selector: string): Promise<void> {
  while (!host.querySelector(selector)) await new Promise((r) => setTimeout(r, 0));
  await frame();
  void host.getBoundingClientRect();
}

interface Mounted {
  dispose(): void;
  store?: SessionStore;
}

/** The session page inside the page's own stores and providers, as the app mounts it. */
function mountPage(sessionId: string): Mounted {
  return createRoot((disposeRoot) => {
    const life = new AbortController();
    const stores = createPageStores(life.signal);
    const unmount = render(
      () => (
        <PageRoot stores={stores}>
          <SessionPage sessionId={sessionId} />
        </PageRoot>
      ),
      host,
    );
    return {
      store: stores.sessions.peek(sessionId),
      dispose() {
        unmount();
        life.abort();
        disposeRoot();
      },
    };
  });
}

function textOf(raw: unknown): string {
  const parts = (raw as { parts?: Array<{ kind?: string; text?: string }> }).parts ?? [];
  return parts.map((p) => p.text ?? "").join("\n");
}

/** The same virtual list with plain text rows (the floor the page is compared with). */
function mountPlain(messages: Array<{ id: string; text: string }>): Mounted {
  return createRoot((disposeRoot) => {
    const rows: Row[] = messages.map((m) => ({ type: "system", id: `s_${m.id}`, messageId: m.id }));
    const texts = new Map(messages.map((m) => [`s_${m.id}`, m.text]));
    const store = {
      scrollTop: () => null,
      setScrollTop: () => undefined,
      nextCursor: () => null,
      loadingOlder: () => false,
      olderLoadFailed: () => false,
      loadOlder: async () => undefined,
    } as unknown as SessionStore;
    const unmount = render(
      () => (
        <div style={{ display: "flex", "flex-direction": "column", height: "100%" }}>
          <TranscriptList
            store={store}
            rows={() => rows}
            waiting={false}
            renderRow={(row) => <div style={{ "white-space": "pre-wrap" }}>{texts.get(row.id)}</div>}
          />
        </div>
      ),
      host,
    );
    return {
      dispose() {
        unmount();
        disposeRoot();
      },
    };
  });
}

async function allMessages(sessionId: string): Promise<Array<{ id: string; text: string }>> {
  const out: Array<{ id: string; text: string }> = [];
  let cursor: string | undefined;
  for (;;) {
    const page = (await agentApi.getMessages(sessionId, { limit: 200, cursor })) as {
      messages: Array<{ id: string }>;
      nextCursor?: string;
    };
    out.unshift(...page.messages.map((m) => ({ id: m.id, text: textOf(m) })));
    if (!page.nextCursor) return out;
    cursor = page.nextCursor;
  }
}

/** Bottom to top one viewport a step; each step's scroll handling, rendering and layout timed. */
async function scrollSteps(): Promise<number[]> {
  const s = scroller();
  s.scrollTop = s.scrollHeight;
  await frame();
  await frame();
  const times: number[] = [];
  while (s.scrollTop > 0) {
    const t0 = performance.now();
    s.scrollTop = Math.max(0, s.scrollTop - s.clientHeight);
    s.dispatchEvent(new Event("scroll"));
    void s.scrollHeight;
    void host.getBoundingClientRect();
    times.push(performance.now() - t0);
    // Let the rows' size observers measure and correct before the next step (not timed).
    await frame();
    await frame();
  }
  return times;
}

(window as unknown as { __bench: unknown }).__bench = {
  async open(sessionId: string): Promise<number> {
    const t0 = performance.now();
    const mounted = mountPage(sessionId);
    await painted('.vask-row[data-row-type="user"]');
    const ms = performance.now() - t0;
    mounted.dispose();
    return ms;
  },
  async openPlain(sessionId: string): Promise<number> {
    const t0 = performance.now();
    const page = (await agentApi.getMessages(sessionId, { limit: 30 })) as { messages: Array<{ id: string }> };
    const mounted = mountPlain(page.messages.map((m) => ({ id: m.id, text: textOf(m) })));
    await painted(".vask-row");
    const ms = performance.now() - t0;
    mounted.dispose();
    return ms;
  },
  async scroll(sessionId: string): Promise<number[]> {
    const mounted = mountPage(sessionId);
    await painted('.vask-row[data-row-type="user"]');
    const store = mounted.store!;
    while (store.nextCursor()) {
      await store.loadOlder();
      await frame();
    }
    const times = await scrollSteps();
    mounted.dispose();
    return times;
  },
  async scrollPlain(sessionId: string): Promise<number[]> {
    const mounted = mountPlain(await allMessages(sessionId));
    await painted(".vask-row");
    const times = await scrollSteps();
    mounted.dispose();
    return times;
  },
};
