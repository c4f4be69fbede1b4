import { type Accessor, createSignal } from "solid-js";
import { type Language } from "../../i18n";
import { activityText } from "./activityTexts";
import type { Clock } from "../../shared/clock";
import { createStoreContext } from "../../shared/storeContext";
import {
  type AttentionItem,
  cardPrompt,
  chooseItems,
  contextEvidenceKey,
  itemEvidenceKey,
  sessionItem,
} from "./attention";
import { RECOMMENDATIONS_TIMEOUT_MS, type RecommendationsClient, createRecommendations } from "./recommendations";
import {
  SOURCE_TIMEOUT_MS,
  type SessionSourcesClient,
  type SourceName,
  createLimiter,
  readSessions,
  withDeadline,
} from "./sessionSources";
import {
  type AppUpdateInfo,
  type PublishedApp,
  type TimerReading,
  type TimerWindow,
  decodePublished,
  downloadItems,
  timerItems,
  updateItem,
} from "./otherItems";
import { type Journey, type JourneyCatalogue, STARTER_CATALOGUE, renderPrompt, validateCatalogue } from "./catalogue";
import {
  type Environment,
  type GuideChoice,
  type Ledger,
  type LedgerStorage,
  accountScope,
  emptyLedger,
  ledgerKey,
  mergeFromStorage,
  normaliseEnvironment,
  openLedger,
  readLedger,
  writeLedger,
} from "./ledger";

// The card above the home composer: the next starter task until the user has tried them all (or
// chose to be shown what needs attention instead), then what in their recent activity needs them.
// Progress belongs to the signed-in account on this backend and is shared by every window.

export type ActivityPhase = "loading" | "journey" | "attention" | "error";

export interface JourneyView {
  id: string;
  label: string;
  tip: string;
  /** The prompt with its app links made. */
  prompt: string;
  clicked: boolean;
}

export interface ActivityState {
  phase: ActivityPhase;
  /** The account scope the state belongs to; null until one is resolved. */
  owner: string | null;
  currentJourney: JourneyView | null;
  journeyList: JourneyView[];
  /** Up to three items that need the user, the one on display first. */
  attention: AttentionItem[];
  /** The item the card shows, with the prompt it puts into the composer. */
  currentAttention: { item: AttentionItem; prompt: string } | null;
  busy: boolean;
  error: string | null;
  sourceErrors: (SourceName | "timers" | "published" | "recommendations")[];
  timerWindow: TimerWindow | null;
  /** Counts resets and refreshes; what a card consumes must still belong to it. */
  generation: number;
  /** Set when progress could not be written and lives only in this window. */
  storageWarning: string | null;
}

export interface ActivityDeps {
  storage: LedgerStorage;
  /** The backend the page talks to. */
  environment(): Environment;
  /** The signed-in marketplace user id, null when nobody is; throws when it cannot be read. */
  userId(): string | null;
  language(): Language;
  /** The starter table; ours unless a test hands another. */
  catalogue?: unknown;
  clock: Clock;
  /** Where attention items are read from. */
  sessions: SessionSourcesClient;
  /** The auxiliary model that suggests what to do about recent sessions. */
  recommendations: RecommendationsClient;
  /** The timers and their runs, newest first. */
  timers: {
    list(signal: AbortSignal): Promise<{ id: string; name: string; updatedAt: number }[]>;
    runs(timerId: string, signal: AbortSignal): Promise<{ status: string; sessionId?: string }[]>;
  };
  apps: {
    /** The marketplace's known app updates. */
    updates(): AppUpdateInfo[];
    /** The daemon's list of the user's published apps (with `downloads`). */
    published(signal: AbortSignal): Promise<unknown>;
  };
}

/** Where a guide choice goes: the account that was signed in when the onboarding began. */
export type JourneyChoiceTarget = string;

export interface ActivityStore {
  state: Accessor<ActivityState>;
  /** The home was shown (mounted or shown again): resolve the account and move on to the next task. */
  enter(): void;
  leave(): void;
  /** Resolves the account; false (with the card's error) when there is none. */
  ensureAccount(): boolean;
  /** Fills the journey's prompt through `fill`; only an accepted prompt counts as tried. */
  activate(id: string, fill: (prompt: string) => boolean): boolean;
  /** Reads the sources again (one refresh at a time); only the newest refresh writes. */
  refresh(): Promise<void>;
  /** The user took the item's prompt. */
  open(itemId: string): void;
  /** The user has dealt with the item at its current revision. */
  acknowledge(itemId: string): void;
  /** The card showed the item: it is not offered again, if it still belongs to this owner and generation. */
  consume(itemId: string, revision: string, owner: string, generation: number): void;
  /** The user saw the session as of `at` (ms). */
  viewed(sessionId: string, at: number): void;
  captureJourneyChoiceTarget(): JourneyChoiceTarget | null;
  setJourneyChoice(choice: GuideChoice, target: JourneyChoiceTarget): boolean;
  /** Another window wrote `key` (null: storage cleared). */
  storageChanged(key: string | null): void;
  /** The recommendation settings changed: no earlier answer is reused. */
  invalidateRecommendations(): void;
  dispose(): void;
}

const INITIAL: ActivityState = {
  phase: "loading",
  owner: null,
  currentJourney: null,
  journeyList: [],
  attention: [],
  currentAttention: null,
  busy: false,
  error: null,
  sourceErrors: [],
  timerWindow: null,
  generation: 0,
  storageWarning: null,
};

function journeyView(journey: Journey, catalogue: JourneyCatalogue, language: Language, ledger: Ledger): JourneyView {
  const copy = journey[language];
  return {
    id: journey.id,
    label: copy.label,
    tip: copy.tip,
    prompt: renderPrompt(copy.prompt, catalogue.apps, language),
    clicked: ledger.clickedIds.includes(journey.id),
  };
}

/** The first journey not yet tried, starting at the cursor and wrapping. */
function nextUnclicked(catalogue: JourneyCatalogue, ledger: Ledger, from: number): number | null {
  const count = catalogue.items.length;
  for (let step = 0; step < count; step++) {
    const at = (from + step) % count;
    if (!ledger.clickedIds.includes(catalogue.items[at].id)) return at;
  }
  return null;
}

export function createActivityStore(deps: ActivityDeps): ActivityStore {
  const checked = validateCatalogue(deps.catalogue ?? STARTER_CATALOGUE);
  const [state, setState] = createSignal<ActivityState>(INITIAL);
  let ledger: Ledger = emptyLedger();
  let key: string | null = null;
  let entered = false;
  /** Between `enter` and `leave`. */
  let onHome = false;
  let generation = 0;
  let running: Promise<void> | null = null;
  let refreshing: AbortController | null = null;
  /** Session id -> fingerprint of the context last sent for suggestions. */
  let fingerprints: Record<string, string> = {};
  /** The download counts last read, which acknowledging a downloads item records. */
  let downloadCounts: Record<string, number> = {};
  /** The item the card showed last, and whether the next refresh follows an entry and so moves past it. */
  let lastShown: string | undefined;
  let rotate = false;
  const recommendations = createRecommendations({ client: deps.recommendations, clock: deps.clock });

  const patch = (next: Partial<ActivityState>) => setState((prev) => ({ ...prev, ...next }));

  function show(): void {
    if (!checked.ok) {
      patch({
        phase: "error",
        error: activityText("home.activity.catalogueError"),
        currentJourney: null,
        journeyList: [],
      });
      return;
    }
    const catalogue = checked.catalogue;
    const language = deps.language();
    const list = catalogue.items.map((journey) => journeyView(journey, catalogue, language, ledger));
    const allClicked = list.every((journey) => journey.clicked);
    const phase: ActivityPhase = ledger.guideChoice === "understand" || allClicked ? "attention" : "journey";
    const at = phase === "journey" ? nextUnclicked(catalogue, ledger, ledger.cursor) : null;
    patch({ phase, error: null, journeyList: list, currentJourney: at === null ? null : list[at] });
  }

  function save(next: Ledger): boolean {
    ledger = next;
    const kept = key !== null && writeLedger(deps.storage, key, ledger);
    if (!kept) patch({ storageWarning: activityText("home.activity.storageWarning") });
    show();
    return kept;
  }

  function reset(owner: string | null): void {
    ledger = emptyLedger();
    key = owner === null ? null : ledgerKey(owner);
    entered = false;
    lastShown = undefined;
    rotate = false;
    stopRefresh();
    generation += 1;
    setState({ ...INITIAL, owner, generation });
  }

  function stopRefresh(): void {
    refreshing?.abort();
    refreshing = null;
    running = null;
  }

  /** The card's item: the first one with a grounded prompt. */
  function display(items: AttentionItem[]): ActivityState["currentAttention"] {
    const language = deps.language();
    const { daemon, engine } = deps.environment();
    for (const item of items) {
      const prompt = cardPrompt(item, { daemon, engine }, language);
      if (prompt) return { item, prompt };
    }
    return null;
  }

  /** Timers, app updates and published apps' downloads; a first download count is only recorded. */
  async function readOthers(signal: AbortSignal, language: Language) {
    const limit = createLimiter(3);
    const errors: ("timers" | "published")[] = [];
    const read = async <T>(name: "timers" | "published", task: (s: AbortSignal) => Promise<T>) => {
      try {
        return await limit(() => withDeadline(deps.clock, SOURCE_TIMEOUT_MS, signal, task));
      } catch {
        if (!errors.includes(name)) errors.push(name);
        return undefined;
      }
    };
    const now = deps.clock.now();
    const [timers, published] = await Promise.all([
      read("timers", (s) => deps.timers.list(s)),
      read("published", (s) => deps.apps.published(s)),
    ]);
    const newest = [...(timers ?? [])].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, 8);
    const readings: TimerReading[] = [];
    await Promise.all(
      newest.map(async (timer) => {
        const runs = await read("timers", (s) => deps.timers.runs(timer.id, s));
        if (runs) readings.push({ timer, runs });
      }),
    );
    const timerPart = timerItems(readings, language, now);
    const apps: PublishedApp[] = published === undefined ? [] : decodePublished(published);
    downloadCounts = Object.fromEntries(apps.map((app) => [app.id, app.downloads]));
    const downloads = downloadItems(apps, ledger.downloads, language, now);
    if (Object.keys(downloads.record).length > 0 && !signal.aborted) {
      save({ ...ledger, downloads: { ...ledger.downloads, ...downloads.record } });
    }
    const updates = deps.apps.updates().map((update) => updateItem(update, language, now));
    return {
      items: [...timerPart.items, ...updates, ...downloads.items],
      sessionFailures: timerPart.sessionFailures,
      window: timerPart.window,
      errors,
    };
  }

  async function refresh(): Promise<void> {
    if (!key || state().phase !== "attention") return;
    if (running) return running;
    const mine = ++generation;
    const controller = new AbortController();
    refreshing = controller;
    patch({ busy: true, generation: mine });
    const language = deps.language();
    const scope = state().owner!;
    // Results show as they arrive; the item this refresh put on display stays there when later
    // results come in, although the card consumed it meanwhile. The next entry's refresh drops it.
    let onDisplay: string | undefined;
    // After an entry the card moves on past the item it showed before, when that is still offered.
    const passed = rotate ? lastShown : undefined;
    rotate = false;
    const publish = (items: AttentionItem[], sourceErrors: ActivityState["sourceErrors"]) => {
      const ordered = chooseItems(items, ledger, (id) => fingerprints[id], onDisplay);
      const chosen = onDisplay ? ordered : rotatedPast(ordered, passed);
      const current = display(chosen);
      onDisplay = current?.item.id;
      if (onDisplay) lastShown = onDisplay;
      patch({ attention: chosen, currentAttention: current, sourceErrors });
    };
    running = (async () => {
      const reading = await readSessions(deps.sessions, deps.clock, controller.signal, (id) => ledger.readSessions[id]);
      if (mine !== generation) return;
      const others = await readOthers(controller.signal, language);
      if (mine !== generation) return;
      const sourceErrors: ActivityState["sourceErrors"] = [...reading.sourceErrors, ...others.errors];
      const sessionItems = reading.sessions.map((read) => {
        const failures = others.sessionFailures[read.evidence.id];
        const evidence = failures ? { ...read.evidence, timerFailures: failures } : read.evidence;
        return { read: { ...read, evidence }, item: sessionItem(evidence, language) };
      });
      const items = [...sessionItems.flatMap(({ item }) => item ?? []), ...others.items];
      patch({ timerWindow: others.window });
      // What is known so far shows while the suggestions are asked for.
      publish(items, sourceErrors);
      if (reading.sessions.length === 0) return;
      let suggested: AttentionItem[] = [];
      let failed = false;
      try {
        const outcome = await withDeadline(deps.clock, RECOMMENDATIONS_TIMEOUT_MS, controller.signal, (signal) =>
          recommendations.suggest(
            scope,
            sessionItems.map(({ read, item }) => ({ read, facts: item?.evidence ?? [] })),
            ledger.consumed,
            language,
            signal,
          ),
        );
        if (mine !== generation) return;
        fingerprints = { ...fingerprints, ...outcome.fingerprints };
        suggested = outcome.items;
        failed = outcome.error !== undefined;
      } catch {
        failed = true;
      }
      if (mine !== generation) return;
      publish([...suggested, ...items], failed ? [...sourceErrors, "recommendations"] : sourceErrors);
    })().finally(() => {
      if (mine !== generation) return;
      running = null;
      refreshing = null;
      patch({ busy: false });
    });
    return running;
  }

  function afterChange(): void {
    if (state().phase === "attention" && !running && state().attention.length === 0) void refresh();
  }

  function record(itemId: string, map: "opened" | "acknowledged"): void {
    const item = state().attention.find((candidate) => candidate.id === itemId);
    if (!item || !key) return;
    const next = { ...ledger, [map]: { ...ledger[map], [itemId]: item.revision } };
    if (map === "acknowledged") {
      // Acknowledged downloads are those counted now; only more than these make a new item.
      const appId = item.kind === "downloads" ? item.target.appId : undefined;
      if (appId && downloadCounts[appId] !== undefined) {
        next.downloads = { ...next.downloads, [appId]: downloadCounts[appId] };
      }
      // The session as it is now is settled too: it is not sent for suggestions until it changes.
      const sessionId = item.target.sessionId;
      if (sessionId && fingerprints[sessionId]) {
        next.consumed = {
          ...next.consumed,
          [contextEvidenceKey(sessionId, fingerprints[sessionId])]: deps.clock.now(),
        };
      }
    }
    save(next);
    if (map === "acknowledged") {
      // The card moves on to the next item at once; with none left to show, the sources are read again.
      const attention = state().attention.filter((a) => a.id !== itemId);
      const current = state().currentAttention?.item.id === itemId ? display(attention) : state().currentAttention;
      if (current) lastShown = current.item.id;
      patch({ attention, currentAttention: current });
      if (!current && !running) void refresh();
    }
    if (map === "opened") {
      const attention = state().attention.map((a) => (a.id === itemId ? { ...a, opened: true } : a));
      const current = state().currentAttention;
      patch({
        attention,
        currentAttention:
          current?.item.id === itemId ? { ...current, item: { ...current.item, opened: true } } : current,
      });
    }
  }

  function currentScope(): string | null {
    const user = deps.userId();
    return user ? accountScope(normaliseEnvironment(deps.environment()), user) : null;
  }

  function ensureAccount(): boolean {
    let scope: string | null;
    try {
      scope = currentScope();
    } catch {
      reset(null);
      patch({ phase: "error", error: activityText("home.activity.accountUnreadable") });
      return false;
    }
    if (!scope) {
      reset(null);
      patch({ phase: "error", error: activityText("home.activity.noAccount") });
      return false;
    }
    if (scope !== state().owner || key === null) {
      reset(scope);
      const opened = openLedger(deps.storage, scope);
      ledger = opened.ledger;
      if (!opened.kept) patch({ storageWarning: activityText("home.activity.storageWarning") });
      show();
      // Another account signed in while the home is shown: read its activity rather than stay empty.
      if (onHome) afterChange();
      return true;
    }
    show();
    return true;
  }

  return {
    state,
    ensureAccount,
    enter() {
      onHome = true;
      if (!ensureAccount()) return;
      // A new account starts over (its reset clears `entered`).
      const again = entered;
      entered = true;
      // Coming back to the home while starter tasks are offered moves on to the next one.
      if (again && !running) rotate = true;
      if (again && checked.ok && state().phase === "journey") {
        const current = nextUnclicked(checked.catalogue, ledger, ledger.cursor);
        if (current !== null) {
          const next = nextUnclicked(checked.catalogue, ledger, current + 1) ?? current;
          save({ ...ledger, cursor: next });
        }
      }
      if (state().phase === "attention") void refresh();
    },
    leave() {
      onHome = false;
      // A refresh for a home no longer shown would only write results nobody sees.
      if (running) {
        stopRefresh();
        generation += 1;
        patch({ busy: false, generation });
      }
    },
    refresh,
    open: (itemId) => record(itemId, "opened"),
    acknowledge: (itemId) => record(itemId, "acknowledged"),
    consume(itemId, revision, owner, shownIn) {
      if (!key || owner !== state().owner || shownIn !== generation) return;
      const evidence = itemEvidenceKey({ id: itemId, revision });
      if (ledger.consumed[evidence] !== undefined) return;
      const now = deps.clock.now();
      const consumed = { ...ledger.consumed, [evidence]: now };
      // A shown suggestion also retires the context it was made from, so it is not asked about again.
      const item = state().attention.find((candidate) => candidate.id === itemId);
      const sessionId = item?.kind === "suggestion" ? item.target.sessionId : undefined;
      if (sessionId && fingerprints[sessionId]) consumed[contextEvidenceKey(sessionId, fingerprints[sessionId])] = now;
      save({ ...ledger, consumed });
    },
    activate(id, fill) {
      if (!checked.ok || !key) return false;
      const at = checked.catalogue.items.findIndex((journey) => journey.id === id);
      if (at < 0) return false;
      const view = journeyView(checked.catalogue.items[at], checked.catalogue, deps.language(), ledger);
      if (!fill(view.prompt)) return false;
      const clickedIds = ledger.clickedIds.includes(view.id) ? ledger.clickedIds : [...ledger.clickedIds, view.id];
      const after = { ...ledger, clickedIds };
      save({ ...after, cursor: nextUnclicked(checked.catalogue, after, at + 1) ?? 0 });
      afterChange();
      return true;
    },
    viewed(sessionId, at) {
      if (!key || !sessionId || !Number.isFinite(at)) return;
      if ((ledger.readSessions[sessionId] ?? -Infinity) >= at) return;
      const { [sessionId]: _, ...rest } = ledger.readSessions;
      save({ ...ledger, readSessions: { ...rest, [sessionId]: at } });
    },
    captureJourneyChoiceTarget() {
      try {
        return currentScope();
      } catch {
        return null;
      }
    },
    setJourneyChoice(choice, target) {
      if (target === state().owner && key) {
        const kept = save({ ...ledger, guideChoice: choice });
        afterChange();
        return kept;
      }
      // The account changed while the onboarding was open: the choice still goes to the one it was made for.
      const targetKey = ledgerKey(target);
      return writeLedger(deps.storage, targetKey, { ...readLedger(deps.storage, targetKey), guideChoice: choice });
    },
    invalidateRecommendations: () => recommendations.invalidate(),
    storageChanged(changed) {
      if (!key || (changed !== null && changed !== key && !changed.startsWith(`${key}:`))) return;
      const merged = mergeFromStorage(deps.storage, key, ledger);
      ledger = merged.ledger;
      if (!merged.kept) patch({ storageWarning: activityText("home.activity.storageWarning") });
      show();
      afterChange();
    },
    dispose() {
      reset(null);
    },
  };
}

/** The list turned to start after `id` when it holds it, so the card shows the next item. */
function rotatedPast(items: AttentionItem[], id: string | undefined): AttentionItem[] {
  const at = items.findIndex((item) => item.id === id);
  return at < 0 ? items : [...items.slice(at + 1), ...items.slice(0, at + 1)];
}

export const [ActivityProvider, useActivity] = createStoreContext<ActivityStore>("useActivity");
