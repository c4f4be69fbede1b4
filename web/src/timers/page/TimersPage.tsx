import { For, Match, Show, Switch, createEffect, createMemo, createSignal, on, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { RunDetail } from "./RunDetail";
import { TimerCard } from "./TimerCard";
import { TimerForm } from "./TimerForm";
import { type Timer, type TimerRun, useTimersPage } from "./types";
import "./timers-page.css";

/** Room (px) the run detail needs beside the main column; with less it opens over the page. */
const DETAIL_WIDTH = 420;
const RUNS_PER_TIMER = 20;
/** The page's relative times and the detail's placement are looked at again this often. */
const RECHECK_MS = 500;

export function TimersPageView() {
  const { ops, deps } = useTimersPage();
  const [runs, setRuns] = createSignal<Record<string, TimerRun[]>>({});
  const [form, setForm] = createSignal<{ editing: Timer | null } | null>(null);
  const [selected, setSelected] = createSignal<{ timerId: string; run: TimerRun } | null>(null);
  const [overlay, setOverlay] = createSignal(false);
  const [now, setNow] = createSignal(deps.now());
  let column!: HTMLDivElement;
  let readSeq = 0;

  /** The 20 newest runs of every timer; a timer whose runs cannot be read has none. */
  async function readRuns() {
    const seq = ++readSeq;
    const timers = ops.timersList();
    const entries = await Promise.all(
      timers.map(
        async (timer) => [timer.id, await ops.timersApi.runs(timer.id, RUNS_PER_TIMER).catch(() => [])] as const,
      ),
    );
    if (seq !== readSeq) return;
    const next = Object.fromEntries(entries) as Record<string, TimerRun[]>;
    setRuns(next);
    const shown = selected();
    if (shown) {
      const fresh = next[shown.timerId]?.find((run) => run.slotId === shown.run.slotId);
      if (fresh) setSelected({ timerId: shown.timerId, run: fresh });
    }
  }

  // Cards are kept per timer id, so a refresh that hands over new records keeps each card's state.
  const timerIds = createMemo(() => ops.timersList().map((timer) => timer.id), [], {
    equals: (a, b) => a.length === b.length && a.every((id, i) => id === b[i]),
  });
  const timerById = (id: string) => ops.timersList().find((timer) => timer.id === id);

  const refreshAll = () =>
    ops
      .refreshTimers()
      .catch(() => undefined)
      .then(readRuns);

  // Runs are read again only when a timer comes, goes, ran or was changed, not on every refresh.
  const runsKey = createMemo(() =>
    ops.timersLoadState() === "ready"
      ? ops
          .timersList()
          .map((timer) => `${timer.id}\u0000${timer.runCount ?? ""}\u0000${timer.updatedAt ?? ""}`)
          .join("\n")
      : null,
  );
  createEffect(
    on(
      runsKey,
      (key) => {
        if (key !== null) void readRuns();
      },
      { defer: true },
    ),
  );

  function placeDetail() {
    const right = column?.getBoundingClientRect().right ?? 0;
    setOverlay(window.innerWidth - right < DETAIL_WIDTH);
  }

  onMount(() => {
    void refreshAll();
    placeDetail();
    window.addEventListener("resize", placeDetail);
    const tick = deps.setInterval(() => {
      setNow(deps.now());
      placeDetail();
    }, RECHECK_MS);
    onCleanup(() => {
      window.removeEventListener("resize", placeDetail);
      deps.clearInterval(tick);
    });
  });

  const closeForm = () => {
    setForm(null);
    void refreshAll();
  };

  return (
    <div class="vask-timers-page">
      <div ref={column} class="vask-timers-column">
        <header class="vask-timers-head">
          <div>
            <h1 class="vask-timers-title">{t("timer.list.title")}</h1>
            <p class="vask-timer-muted">{t("timer.list.subtitle")}</p>
          </div>
          <button
            type="button"
            class="vask-timer-button vask-timer-button--primary"
            onClick={() => setForm({ editing: null })}
          >
            {t("timer.list.new")}
          </button>
        </header>
        <Switch>
          <Match when={ops.timersLoadState() === "idle" || ops.timersLoadState() === "loading"}>
            <div class="vask-timers-list" aria-busy="true">
              <For each={[0, 1, 2]}>{() => <div class="vask-timer-card vask-timer-card--placeholder" />}</For>
            </div>
          </Match>
          <Match when={ops.timersLoadState() === "error"}>
            <div class="vask-timers-error" role="alert">
              <p>{t("timer.list.error")}</p>
              <button type="button" class="vask-timer-button" onClick={() => void refreshAll()}>
                {t("common.retry")}
              </button>
            </div>
          </Match>
          <Match when={ops.timersList().length === 0}>
            <div class="vask-timers-empty">
              <h2>{t("timer.list.empty.title")}</h2>
              <p class="vask-timer-muted">{t("timer.list.empty.desc")}</p>
              <button
                type="button"
                class="vask-timer-button vask-timer-button--primary"
                onClick={() => setForm({ editing: null })}
              >
                {t("timer.list.empty.action")}
              </button>
            </div>
          </Match>
          <Match when={true}>
            <div class="vask-timers-list">
              <For each={timerIds()}>
                {(id) => (
                  <Show when={timerById(id)}>
                    {(timer) => (
                      <TimerCard
                        timer={timer()}
                        runs={runs()[id] ?? []}
                        now={now()}
                        onEdit={() => setForm({ editing: timer() })}
                        onOpenRun={(run) => setSelected({ timerId: id, run })}
                      />
                    )}
                  </Show>
                )}
              </For>
            </div>
          </Match>
        </Switch>
      </div>
      <Show when={selected()}>
        {(shown) => <RunDetail run={shown().run} now={now()} overlay={overlay()} onClose={() => setSelected(null)} />}
      </Show>
      <Show when={form()}>{(open) => <TimerForm editing={open().editing} onClose={closeForm} />}</Show>
    </div>
  );
}
