import { beforeEach, describe, expect, it } from "vitest";
import { type Language } from "../../i18n";
import { type ActivityTextKey, activityText } from "./activityTexts";
import { createFakeClock } from "../../test-support/fakeClock";
import { JOURNEY_IDS, STARTER_CATALOGUE } from "./catalogue";
import { type ActivityDeps, createActivityStore } from "./activityStore";
import { accountScope, ledgerKey, normaliseEnvironment, readLedger, webLedgerStorage } from "./ledger";
import type { RecommendationsClient } from "./recommendations";
import type { SessionSourcesClient } from "./sessionSources";

/** An auxiliary model that is switched off, so only the engine's facts make items. */
const noSuggestions: RecommendationsClient = {
  auxConfig: async () => ({ homeInsights: { enabled: false } }),
  auxComplete: async () => ({ text: "" }),
};

/** The engine's answers for one session with two open questions; `hold` delays its last read. */
function engineWith(hold?: Promise<void>): SessionSourcesClient {
  const answer = async <T>(value: T) => value;
  const requests = [
    { requestId: "q1", sessionId: "s1", title: "数据库密码缺失", createdAt: 1 },
    { requestId: "q2", sessionId: "s1", title: "端口映射待确认", createdAt: 2 },
  ];
  return {
    listSessions: () =>
      answer({ sessions: [{ id: "s1", title: "部署", workspace: "/w", updatedAt: 10, messageCount: 2 }] }),
    questions: () => answer({ requests }),
    permissions: () => answer({ requests: [] }),
    todos: () => answer({ todos: [] }),
    messages: async () => {
      await hold;
      return { messages: [] };
    },
  };
}

/** Two sessions waiting on the user: s1 on a question, the older s2 on a permission. */
function twoWaiting(): SessionSourcesClient {
  return {
    ...engineWith(),
    listSessions: async () => ({
      sessions: [
        { id: "s1", title: "部署", workspace: "/w", updatedAt: 10, messageCount: 2 },
        { id: "s2", title: "备份", workspace: "/w", updatedAt: 5, messageCount: 2 },
      ],
    }),
    questions: async () => ({
      requests: [{ requestId: "q1", sessionId: "s1", title: "数据库密码缺失", createdAt: 1 }],
    }),
    permissions: async () => ({
      requests: [{ requestId: "p1", sessionId: "s2", title: "备份凭据未授权", createdAt: 1 }],
    }),
  };
}

const ENV = { daemon: "http://localhost:4100/", engine: "http://127.0.0.1:4200", account: "https://account.test" };
const scopeOf = (user: string) => accountScope(normaliseEnvironment(ENV), user);

function windowOn(patch: Partial<ActivityDeps> & { user?: () => string | null } = {}) {
  let user: string | null = "u-1";
  const store = createActivityStore({
    storage: webLedgerStorage,
    environment: () => ENV,
    userId: () => user,
    language: () => "zh" as Language,
    clock: createFakeClock(),
    sessions: engineWith(),
    recommendations: noSuggestions,
    timers: { list: async () => [], runs: async () => [] },
    apps: { updates: () => [], published: async () => ({ data: { items: [] } }) },
    ...patch,
  });
  return { store, signIn: (next: string | null) => (user = next) };
}

const accept = () => true;
const current = (store: ReturnType<typeof windowOn>["store"]) => store.state().currentJourney?.id;

beforeEach(() => localStorage.clear());

describe("starter tasks", () => {
  it("counts a journey as tried only when the composer took its prompt, then offers the next", () => {
    const { store } = windowOn();
    store.enter();
    expect(store.state()).toMatchObject({ phase: "journey", owner: scopeOf("u-1") });
    expect(current(store)).toBe("ask-vask");

    const filled: string[] = [];
    expect(store.activate("build-tasks", () => false)).toBe(false);
    expect(store.activate("build-tasks", (prompt) => (filled.push(prompt), true))).toBe(true);
    expect(filled[0]).toContain("[共享看板](vask-app://shared-board)");
    expect(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1")))).toMatchObject({
      clickedIds: ["build-tasks"],
      cursor: 2,
    });
    expect(current(store)).toBe("travel-plan");
    expect(
      store
        .state()
        .journeyList.filter((j) => j.clicked)
        .map((j) => j.id),
    ).toEqual(["build-tasks"]);
  });

  it("moves to the next untried journey each time the home is entered again, wrapping", () => {
    const { store } = windowOn();
    store.enter();
    store.activate("travel-plan", accept);
    expect(current(store)).toBe("drive-lhasa");
    store.enter();
    expect(current(store)).toBe("ai-news");
    for (const id of ["ai-news", "bilibili-bot", "oral-cut", "follow-creators"]) store.activate(id, accept);
    expect(current(store)).toBe("ask-vask");
    store.enter();
    expect(current(store)).toBe("build-tasks");
  });

  it.each([
    [
      "chose understand",
      (store: ReturnType<typeof windowOn>["store"]) => store.setJourneyChoice("understand", scopeOf("u-1")),
    ],
    [
      "tried all eight",
      (store: ReturnType<typeof windowOn>["store"]) => JOURNEY_IDS.forEach((id) => store.activate(id, accept)),
    ],
  ])("moves to attention once the user %s", (_name, act) => {
    const { store } = windowOn();
    store.enter();
    act(store);
    expect(store.state()).toMatchObject({ phase: "attention", currentJourney: null });
    // Another window of the same account agrees from the start.
    const other = windowOn().store;
    other.enter();
    expect(other.state().phase).toBe("attention");
  });

  it("shows the catalogue's error state when the table is broken", () => {
    const { store } = windowOn({ catalogue: { ...STARTER_CATALOGUE, version: 1 } });
    store.enter();
    expect(store.state()).toMatchObject({ phase: "error", error: activityText("home.activity.catalogueError") });
  });
});

describe("account", () => {
  it.each<[string, () => string | null, ActivityTextKey]>([
    ["nobody signed in", () => null, "home.activity.noAccount"],
    [
      "an identity that cannot be read",
      () => {
        throw new Error("no token");
      },
      "home.activity.accountUnreadable",
    ],
  ])("shows an error for %s", (_name, userId, key) => {
    const { store } = windowOn({ userId });
    store.enter();
    expect(store.state()).toMatchObject({ phase: "error", owner: null, error: activityText(key) });
  });

  it("resets on a change of account and keeps each account's progress apart", () => {
    const { store, signIn } = windowOn();
    store.enter();
    store.activate("ask-vask", accept);
    signIn("u-2");
    store.enter();
    expect(store.state().owner).toBe(scopeOf("u-2"));
    expect(current(store)).toBe("ask-vask");
    signIn("u-1");
    store.enter();
    expect(current(store)).toBe("build-tasks");
  });

  it("keeps the guide choice for the account captured when the onboarding began", () => {
    const { store, signIn } = windowOn();
    store.enter();
    const target = store.captureJourneyChoiceTarget()!;
    signIn("u-2");
    store.enter();
    expect(store.setJourneyChoice("understand", target)).toBe(true);
    expect(store.state().phase).toBe("journey");
    expect(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).guideChoice).toBe("understand");
  });
});

describe("windows", () => {
  it("removes a journey clicked in another window after its storage event, without writing back", () => {
    const one = windowOn().store;
    const two = windowOn().store;
    one.enter();
    two.enter();
    one.activate("ask-vask", accept);
    const before = localStorage.getItem(ledgerKey(scopeOf("u-1")));
    two.storageChanged(ledgerKey(scopeOf("u-1")));
    expect(current(two)).toBe("build-tasks");
    expect(two.state().journeyList[0].clicked).toBe(true);
    expect(localStorage.getItem(ledgerKey(scopeOf("u-1")))).toBe(before);
  });

  it("keeps the latest viewed time per session", () => {
    const { store } = windowOn();
    store.enter();
    store.viewed("s1", 2000);
    store.viewed("s1", 1000);
    expect(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).readSessions).toEqual({ s1: 2000 });
  });
});

describe("attention", () => {
  const understood = (patch: Parameters<typeof windowOn>[0] = {}) => {
    const made = windowOn(patch);
    made.store.setJourneyChoice("understand", scopeOf("u-1"));
    return made;
  };

  it("offers the session with two questions, and not again once the card showed it", async () => {
    const { store } = understood();
    store.enter();
    await store.refresh();
    const shown = store.state().currentAttention!;
    expect(shown.item).toMatchObject({ id: "session:s1", priority: 0, label: "数据库密码缺失" });
    expect(shown.prompt).toContain("来源会话：s1");
    expect(shown.prompt).toContain("GET http://127.0.0.1:4200/agent/sessions/s1/messages?limit=20");
    expect(store.state().sourceErrors).toEqual([]);

    store.consume(shown.item.id, shown.item.revision, store.state().owner!, store.state().generation);
    // A reload: a new window on the same storage.
    const reloaded = windowOn().store;
    reloaded.enter();
    await reloaded.refresh();
    expect(reloaded.state()).toMatchObject({ phase: "attention", attention: [], currentAttention: null });
  });

  it("ignores a consume from another owner or generation", async () => {
    const { store } = understood();
    store.enter();
    await store.refresh();
    const { item } = store.state().currentAttention!;
    store.consume(item.id, item.revision, scopeOf("u-2"), store.state().generation);
    store.consume(item.id, item.revision, store.state().owner!, store.state().generation - 1);
    expect(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).consumed).toEqual({});
  });

  it("discards a refresh whose account changed while it ran", async () => {
    let release!: () => void;
    const hold = new Promise<void>((resolve) => (release = resolve));
    const clock = createFakeClock();
    const { store, signIn } = understood({ sessions: engineWith(hold), clock });
    store.enter();
    const refreshing = store.refresh();
    await clock.settle();
    expect(store.state().busy).toBe(true);
    signIn("u-2");
    store.ensureAccount();
    release();
    await refreshing;
    expect(store.state()).toMatchObject({ owner: scopeOf("u-2"), phase: "journey", attention: [], busy: false });
  });

  it("leads with a grounded suggestion and retires its context once shown", async () => {
    const suggestion = {
      sessionId: "s1",
      label: "部署审批待确认",
      tip: "部署前有审批还没回复。",
      prompt: "请说明这两项审批分别卡住了部署的哪一步？",
      evidence: "2 项问题或审批等待你处理",
    };
    const aux: RecommendationsClient = {
      auxConfig: async () => ({ homeInsights: { enabled: true } }),
      auxComplete: async () => ({ text: JSON.stringify({ items: [suggestion] }) }),
    };
    const { store } = understood({ recommendations: aux });
    store.enter();
    await store.refresh();
    const shown = store.state().currentAttention!;
    expect(shown.item).toMatchObject({ id: "suggestion:s1", label: "部署审批待确认" });
    expect(shown.item.evidence).toEqual(["2 项问题或审批等待你处理"]);
    store.consume(shown.item.id, shown.item.revision, store.state().owner!, store.state().generation);
    const consumed = Object.keys(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).consumed);
    expect(consumed.map((key) => JSON.parse(key)[0]).sort()).toEqual(["context", "item"]);
  });

  it("records a first download count, offers more downloads, and forgets them once acknowledged", async () => {
    let downloads = 40;
    const apps = {
      updates: () => [],
      published: async () => ({ data: { items: [{ id: "board", name: "看板", downloads }] } }),
    };
    const { store } = understood({ apps, sessions: { ...engineWith(), listSessions: async () => ({ sessions: [] }) } });
    store.enter();
    await store.refresh();
    expect(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).downloads).toEqual({ board: 40 });
    expect(store.state().attention).toEqual([]);

    downloads = 45;
    await store.refresh();
    expect(store.state().currentAttention?.item).toMatchObject({ id: "downloads:board", label: "看板有新下载" });
    store.acknowledge("downloads:board");
    expect(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).downloads).toEqual({ board: 45 });
    await store.refresh();
    expect(store.state().attention).toEqual([]);
  });

  it("keeps the card it showed while later results of the same refresh arrive", async () => {
    let answer!: (value: unknown) => void;
    let calls = 0;
    const aux: RecommendationsClient = {
      auxConfig: async () => ({ homeInsights: { enabled: true } }),
      // The first answer waits for the test; later ones come at once.
      auxComplete: () =>
        calls++ === 0 ? new Promise((resolve) => (answer = resolve)) : Promise.resolve({ text: "not json" }),
    };
    const clock = createFakeClock();
    const { store } = understood({ recommendations: aux, clock });
    store.enter();
    const refreshing = store.refresh();
    await clock.settle();
    const shown = store.state().currentAttention!;
    expect(shown.item.id).toBe("session:s1");
    store.consume(shown.item.id, shown.item.revision, store.state().owner!, store.state().generation);
    answer({ text: "not json" });
    await refreshing;
    expect(store.state()).toMatchObject({
      currentAttention: { item: { id: "session:s1" } },
      sourceErrors: ["recommendations"],
    });
    // The next entry no longer offers it.
    store.enter();
    await store.refresh();
    expect(store.state().currentAttention).toBeNull();
  });

  it("moves past the item it showed at each entry, whether or not the card consumed it", async () => {
    const { store } = understood({ sessions: twoWaiting() });
    const shownAfterEntry = async () => {
      store.enter();
      await store.refresh();
      return store.state().currentAttention?.item.id;
    };
    // Never on screen, so nothing is consumed: the card takes turns.
    expect(await shownAfterEntry()).toBe("session:s1");
    expect(await shownAfterEntry()).toBe("session:s2");
    expect(await shownAfterEntry()).toBe("session:s1");
    // A refresh that is not an entry keeps the card where it is.
    await store.refresh();
    expect(store.state().currentAttention?.item.id).toBe("session:s1");

    const { item } = store.state().currentAttention!;
    store.consume(item.id, item.revision, store.state().owner!, store.state().generation);
    expect(await shownAfterEntry()).toBe("session:s2");
    expect(await shownAfterEntry()).toBe("session:s2");
  });

  it("acknowledging moves the card on at once, and the item stays settled until it changes", async () => {
    const { store } = understood({ sessions: twoWaiting() });
    store.enter();
    await store.refresh();
    store.acknowledge("session:s1");
    expect(store.state().currentAttention?.item.id).toBe("session:s2");
    expect(store.state().attention.map((a) => a.id)).toEqual(["session:s2"]);
    expect(Object.keys(readLedger(webLedgerStorage, ledgerKey(scopeOf("u-1"))).acknowledged)).toEqual(["session:s1"]);

    const other = windowOn({ sessions: twoWaiting() }).store;
    other.enter();
    await other.refresh();
    expect(other.state().attention.map((a) => a.id)).toEqual(["session:s2"]);
  });

  it("after acknowledging, reads again when the items left have no card to show", async () => {
    // Two failed turns (items without a card of their own) rank between the question and the todos.
    const sessions: SessionSourcesClient = {
      ...twoWaiting(),
      listSessions: async () => ({
        sessions: [
          { id: "s1", title: "部署", workspace: "/w", updatedAt: 40, messageCount: 2 },
          {
            id: "s2",
            title: "备份",
            workspace: "/w",
            updatedAt: 30,
            messageCount: 2,
            lastTerminal: { reason: "error" },
          },
          {
            id: "s3",
            title: "同步",
            workspace: "/w",
            updatedAt: 20,
            messageCount: 2,
            lastTerminal: { reason: "error" },
          },
          { id: "s4", title: "发布", workspace: "/w", updatedAt: 10, messageCount: 2 },
        ],
      }),
      permissions: async () => ({ requests: [] }),
      todos: async (sessionId) => ({
        todos: sessionId === "s4" ? [{ content: "镜像签名缺失", status: "pending" }] : [],
      }),
    };
    const { store } = understood({ sessions });
    store.enter();
    await store.refresh();
    expect(store.state().attention.map((a) => a.id)).toEqual(["session:s1", "session:s2", "session:s3"]);
    store.acknowledge("session:s1");
    expect(store.state()).toMatchObject({ busy: true, currentAttention: null });
    await store.refresh();
    expect(store.state().currentAttention?.item.id).toBe("session:s4");
  });

  it.each([
    ["timers", { timers: { list: () => Promise.reject(new Error("down")), runs: async () => [] } }],
    ["published", { apps: { updates: () => [], published: () => Promise.reject(new Error("HTTP 502")) } }],
  ] as const)("names a failed %s source and still offers the sessions", async (name, patch) => {
    const { store } = understood(patch);
    store.enter();
    await store.refresh();
    expect(store.state().sourceErrors).toEqual([name]);
    expect(store.state().currentAttention?.item.id).toBe("session:s1");
  });

  it("reads the new account's activity when the account changes while the home is shown", async () => {
    const { store, signIn } = understood();
    store.setJourneyChoice("understand", scopeOf("u-2"));
    store.enter();
    await store.refresh();
    signIn("u-2");
    store.ensureAccount();
    expect(store.state()).toMatchObject({ owner: scopeOf("u-2"), busy: true });
    await store.refresh();
    expect(store.state().currentAttention?.item.id).toBe("session:s1");
  });
});
