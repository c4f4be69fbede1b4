import { For, Show, createEffect, createSignal, on } from "solid-js";
import { t } from "../../i18n";
import { ConfirmDialog } from "../../ui/dialogs";
import {
  type Dot,
  failed,
  lastFailureReason,
  levelLabel,
  nextFireText,
  pageScheduleText,
  runDot,
  runHeadline,
  runLineText,
  runsOldestFirst,
  tokenCountText,
  weekTokens,
} from "./format";
import { type Timer, type TimerRun, useTimersPage } from "./types";

/** How far up (px) the user must scroll a run list before new runs stop pulling it to the end. */
const STICK_SLACK = 24;

export function StatusDot(props: { dot: Dot; pulse?: boolean }) {
  return (
    <span
      class={`vask-timer-dot vask-timer-dot--${props.dot}`}
      classList={{ "vask-timer-dot--pulse": props.pulse }}
      data-dot={props.dot}
      aria-hidden="true"
    />
  );
}

export function OpenSessionButton(props: { sessionId: string }) {
  const { deps } = useTimersPage();
  return (
    <button
      type="button"
      class="vask-timer-icon-button vask-timer-open-session"
      title={t("timer.run.openSession")}
      aria-label={t("timer.run.openSession")}
      onClick={(event) => {
        event.stopPropagation();
        deps.openSession(props.sessionId);
      }}
    >
      ↗
    </button>
  );
}

/** The runs, oldest first, kept scrolled to the newest unless the user scrolled up to read. */
function RunList(props: { runs: TimerRun[]; now: number; onOpen(run: TimerRun): void }) {
  let list!: HTMLUListElement;
  let atEnd = true;
  createEffect(
    on(
      () => props.runs,
      () => {
        if (atEnd) list.scrollTop = list.scrollHeight;
      },
    ),
  );
  return (
    <ul
      ref={list}
      class="vask-timer-runs"
      onScroll={() => {
        atEnd = list.scrollHeight - list.scrollTop - list.clientHeight <= STICK_SLACK;
      }}
    >
      <For each={props.runs}>
        {(run) => (
          <li
            class="vask-timer-run"
            data-slot={run.slotId}
            data-status={run.status}
            tabindex="0"
            onClick={() => props.onOpen(run)}
            onKeyDown={(event) => {
              if (event.key === "Enter") props.onOpen(run);
            }}
          >
            <StatusDot dot={runDot(run.status)} />
            <div class="vask-timer-run-text">
              <div class="vask-timer-run-summary">{runHeadline(run)}</div>
              <div class="vask-timer-run-line">{runLineText(run, props.now)}</div>
            </div>
            <Show when={run.sessionId}>{(id) => <OpenSessionButton sessionId={id()} />}</Show>
          </li>
        )}
      </For>
    </ul>
  );
}

export function TimerCard(props: {
  timer: Timer;
  runs: TimerRun[];
  now: number;
  onEdit(): void;
  onOpenRun(run: TimerRun): void;
}) {
  const { ops } = useTimersPage();
  const [busy, setBusy] = createSignal(false);
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [confirming, setConfirming] = createSignal(false);
  const [actionError, setActionError] = createSignal("");

  const running = () => ops.runningSlots().some((slot) => slot.timerId === props.timer.id);
  const lastStatus = () => ops.timerLastStatus(props.timer.id);
  const dot = (): Dot => (running() ? "green" : failed(lastStatus()) ? "red" : "grey");
  const sortedRuns = () => runsOldestFirst(props.runs);
  const tokens = () => weekTokens(props.runs, props.now);

  /** One action at a time per card; a failure is shown on the card. The operations refresh the list. */
  async function act(action: () => Promise<unknown>) {
    if (busy()) return;
    setBusy(true);
    setActionError("");
    try {
      await action();
    } catch (error) {
      setActionError(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <article
      class="vask-timer-card"
      classList={{ "vask-timer-card--disabled": !props.timer.enabled }}
      data-timer={props.timer.id}
      aria-label={props.timer.name}
    >
      <header class="vask-timer-card-head">
        <StatusDot dot={dot()} pulse={running()} />
        <h3 class="vask-timer-name">{props.timer.name}</h3>
        <span class="vask-timer-chip">{t(props.timer.enabled ? "timer.card.enabled" : "timer.card.disabled")}</span>
        <Show when={props.timer.createdBy === "agent"}>
          <span class="vask-timer-chip">{t("timer.card.aiCreated")}</span>
        </Show>
      </header>
      <div class="vask-timer-line">
        {pageScheduleText(props.timer)}
        <Show when={props.timer.enabled}>
          {" · "}
          {t("timer.card.nextFire", { time: nextFireText(props.timer.nextFireAt, props.now) })}
        </Show>
        {" · "}
        {t("timer.card.selfDevice")}
      </div>
      <div class="vask-timer-line vask-timer-muted">
        {[
          props.timer.payload.modelId,
          t("timer.card.thinking", { level: levelLabel(props.timer.payload.thinkingLevel) }),
          t("timer.card.ranTimes", { count: props.timer.runCount ?? 0 }),
          tokens() === undefined
            ? t("timer.card.noRuns")
            : t("timer.card.weekCost", { tokens: tokenCountText(tokens() ?? 0) }),
        ]
          .filter(Boolean)
          .join(" · ")}
      </div>
      <Show when={failed(lastStatus())}>
        <div class="vask-timer-line vask-timer-failure">
          {t("timer.card.lastError", { reason: lastFailureReason(props.runs, lastStatus() ?? "") })}
        </div>
      </Show>
      <Show when={sortedRuns().length > 0}>
        <RunList runs={sortedRuns()} now={props.now} onOpen={(run) => props.onOpenRun(run)} />
      </Show>
      <Show when={actionError()}>
        <div class="vask-timer-error" role="alert">
          {actionError()}
        </div>
      </Show>
      <footer class="vask-timer-actions">
        <button
          type="button"
          class="vask-timer-button vask-timer-button--primary"
          disabled={running() || busy()}
          onClick={() => void act(() => ops.runTimerNow(props.timer.id))}
        >
          {t(running() ? "timer.card.running" : "timer.card.runNow")}
        </button>
        <button type="button" class="vask-timer-button" onClick={() => props.onEdit()}>
          {t("timer.card.edit")}
        </button>
        <Show
          when={props.timer.enabled}
          fallback={
            <button
              type="button"
              class="vask-timer-button"
              disabled={busy()}
              onClick={() => void act(() => ops.startTimer(props.timer.id))}
            >
              {t("timer.card.resume")}
            </button>
          }
        >
          <button
            type="button"
            class="vask-timer-button"
            title={t("timer.confirm.stop")}
            disabled={busy()}
            onClick={() => void act(() => ops.stopTimer(props.timer.id))}
          >
            {t("timer.card.stop")}
          </button>
        </Show>
        <div class="vask-timer-more">
          <button
            type="button"
            class="vask-timer-button"
            aria-haspopup="menu"
            aria-expanded={menuOpen()}
            onClick={() => setMenuOpen((open) => !open)}
          >
            {t("timer.card.more")}
          </button>
          <Show when={menuOpen()}>
            <div class="vask-timer-menu" role="menu">
              <button
                type="button"
                role="menuitem"
                class="vask-timer-menu-item vask-timer-menu-item--danger"
                disabled={busy()}
                onClick={() => {
                  setMenuOpen(false);
                  setConfirming(true);
                }}
              >
                {t("timer.card.delete")}
              </button>
            </div>
          </Show>
        </div>
      </footer>
      <Show when={confirming()}>
        <ConfirmDialog
          title={t("timer.card.delete")}
          message={
            <>
              「{props.timer.name}」
              <br />
              {t("timer.confirm.delete")}
            </>
          }
          confirmLabel={t("timer.card.delete")}
          onConfirm={() => void act(() => ops.deleteTimer(props.timer.id))}
          onClose={() => setConfirming(false)}
        />
      </Show>
    </article>
  );
}
