import { For, Match, Show, Switch, createMemo, createSignal, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { type TextKey, t, textOf } from "../../i18n";
import { ModelPicker } from "../../models/ModelPicker";
import { THINKING_LEVELS, defaultThinkingLevel } from "../../models/thinking";
import {
  type Frequency,
  type LoopChoice,
  type TimerFormState,
  draftOf,
  newTimerForm,
  splitModelChoice,
  timerFormError,
  timerFormFor,
} from "./form";
import { levelLabel } from "./format";
import { ProfileEditor } from "./ProfileEditor";
import { type Timer, useTimersPage } from "./types";
import { WorkspaceField } from "./WorkspaceField";

const FREQUENCIES: [Frequency, TextKey][] = [
  ["1h", "timer.form.freq.hourly"],
  ["12h", "timer.form.freq.halfday"],
  ["24h", "timer.form.freq.daily"],
  ["week", "timer.form.freq.weekly"],
  ["month", "timer.form.freq.monthly"],
];
const LOOPS: [LoopChoice, TextKey][] = [
  ["once", "timer.form.loop.once"],
  ["repeatN", "timer.form.loop.repeatN"],
  ["forever", "timer.form.loop.forever"],
];
const WEEKDAYS = [1, 2, 3, 4, 5, 6, 7];

/** The two-step dialog creating a timer or editing one; it closes itself once saved. */
export function TimerForm(props: { editing: Timer | null; onClose(): void }) {
  const { ops, deps } = useTimersPage();
  const isNew = !props.editing;
  const [form, setForm] = createSignal<TimerFormState>(
    props.editing ? timerFormFor(props.editing) : newTimerForm(deps.workspace().current),
  );
  const [error, setError] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  const [managing, setManaging] = createSignal(false);
  const set = (changes: Partial<TimerFormState>) => setForm((current) => ({ ...current, ...changes }));

  onMount(() => {
    void ops.refreshTimerProfiles().catch(() => undefined);
    void deps.models.load().catch(() => undefined);
  });

  const chosenModel = createMemo(() => {
    const ref = splitModelChoice(form().model);
    return ref && deps.models.models().find((m) => m.providerId === ref.providerId && m.modelId === ref.modelId);
  });
  const levels = createMemo(() => {
    const own = chosenModel()?.capabilities.reasoningLevels ?? [];
    return own.length > 0 ? own : [...THINKING_LEVELS];
  });

  async function submit() {
    const problem = timerFormError(form(), isNew);
    if (problem) {
      setError(problem);
      return;
    }
    setError("");
    setSaving(true);
    try {
      const draft = draftOf(form());
      if (props.editing) await ops.updateTimer(props.editing.id, draft);
      else await ops.createTimer(draft);
      props.onClose();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setSaving(false);
    }
  }

  const choiceButton = (label: string, pressed: boolean, onClick: () => void) => (
    <button
      type="button"
      class="vask-timer-choice"
      classList={{ "vask-timer-choice--on": pressed }}
      aria-pressed={pressed}
      onClick={onClick}
    >
      {label}
    </button>
  );

  return (
    <Portal mount={document.body}>
      <div class="vask-dialog-overlay vask-timer-form-overlay">
        <div
          class="vask-dialog vask-timer-form"
          role="dialog"
          aria-modal="true"
          aria-label={t(isNew ? "timer.form.title.new" : "timer.form.title.edit")}
        >
          <header class="vask-timer-form-header">
            <h2 class="vask-dialog-title">{t(isNew ? "timer.form.title.new" : "timer.form.title.edit")}</h2>
            <p class="vask-timer-warn">{t("timer.form.warn")}</p>
            <button
              type="button"
              class="vask-timer-close"
              aria-label={t("common.close")}
              onClick={() => props.onClose()}
            >
              ×
            </button>
          </header>
          <Switch>
            <Match when={form().step === 1}>
              <div class="vask-timer-step1">
                <section>
                  <h3>{t("timer.form.mode.cron")}</h3>
                  <For each={FREQUENCIES}>
                    {([value, key]) =>
                      choiceButton(t(key), false, () => set({ step: 2, mode: "cron", frequency: value }))
                    }
                  </For>
                </section>
                <section>
                  <h3>{t("timer.form.mode.countdown")}</h3>
                  <For each={LOOPS}>
                    {([value, key]) =>
                      choiceButton(t(key), false, () => set({ step: 2, mode: "countdown", loop: value }))
                    }
                  </For>
                </section>
              </div>
            </Match>
            <Match when={form().step === 2}>
              <div class="vask-timer-step2">
                <label class="vask-timer-field">
                  <span class="vask-timer-label">{t("timer.form.name")}</span>
                  <input
                    class="vask-timer-input"
                    type="text"
                    placeholder={t("timer.form.name.ph")}
                    value={form().name}
                    onInput={(event) => set({ name: event.currentTarget.value })}
                  />
                </label>
                <Show
                  when={form().mode === "cron"}
                  fallback={
                    <>
                      <label class="vask-timer-field">
                        <span class="vask-timer-label">{t("timer.form.duration")}</span>
                        <input
                          class="vask-timer-input"
                          type="number"
                          min="5"
                          value={form().durationMinutes}
                          onInput={(event) => set({ durationMinutes: event.currentTarget.valueAsNumber })}
                        />
                      </label>
                      <div class="vask-timer-field" role="group" aria-label={t("timer.form.loop")}>
                        <span class="vask-timer-label">{t("timer.form.loop")}</span>
                        <For each={LOOPS}>
                          {([value, key]) => choiceButton(t(key), form().loop === value, () => set({ loop: value }))}
                        </For>
                        <Show when={form().loop === "repeatN"}>
                          <input
                            class="vask-timer-input vask-timer-input--short"
                            type="number"
                            min="1"
                            max="999"
                            aria-label={t("timer.form.loop.repeatN")}
                            value={form().loopCount}
                            onInput={(event) => set({ loopCount: Math.round(event.currentTarget.valueAsNumber) })}
                          />
                        </Show>
                      </div>
                    </>
                  }
                >
                  <div class="vask-timer-field" role="group" aria-label={t("timer.form.freq")}>
                    <span class="vask-timer-label">{t("timer.form.freq")}</span>
                    <For each={FREQUENCIES}>
                      {([value, key]) =>
                        choiceButton(t(key), form().frequency === value, () => set({ frequency: value }))
                      }
                    </For>
                  </div>
                  <Show when={form().frequency === "week"}>
                    <div class="vask-timer-field" role="group" aria-label={t("timer.form.weekday")}>
                      <span class="vask-timer-label">{t("timer.form.weekday")}</span>
                      <For each={WEEKDAYS}>
                        {(day) =>
                          choiceButton(textOf(`timer.form.weekday.${day}`), form().weekday === day, () =>
                            set({ weekday: day }),
                          )
                        }
                      </For>
                    </div>
                  </Show>
                  <Show when={form().frequency === "month"}>
                    <label class="vask-timer-field">
                      <span class="vask-timer-label">{t("timer.form.monthday")}</span>
                      <input
                        class="vask-timer-input vask-timer-input--short"
                        type="number"
                        min="1"
                        max="31"
                        value={form().monthday}
                        onInput={(event) => set({ monthday: Math.round(event.currentTarget.valueAsNumber) })}
                      />
                      <span class="vask-timer-muted">{t("timer.form.monthdayNote")}</span>
                    </label>
                  </Show>
                  <Show when={form().frequency === "week" || form().frequency === "month"}>
                    <label class="vask-timer-field">
                      <span class="vask-timer-label">{t("timer.form.time")}</span>
                      <input
                        class="vask-timer-input vask-timer-input--short"
                        type="time"
                        value={form().time}
                        onInput={(event) => event.currentTarget.value && set({ time: event.currentTarget.value })}
                      />
                    </label>
                  </Show>
                </Show>
                <label class="vask-timer-field">
                  <span class="vask-timer-label">{t("timer.form.prompt")}</span>
                  <textarea
                    class="vask-timer-input vask-timer-prompt"
                    rows="4"
                    placeholder={t("timer.form.prompt.ph")}
                    value={form().prompt}
                    onInput={(event) => set({ prompt: event.currentTarget.value })}
                  />
                </label>
                <div class="vask-timer-field">
                  <span class="vask-timer-label">{t("timer.form.model")}</span>
                  <ModelPicker
                    providers={deps.models.providers()}
                    models={deps.models.models()}
                    selected={splitModelChoice(form().model) ?? null}
                    onSelect={(model) =>
                      set({ model: `${model.providerId}/${model.modelId}`, thinkingLevel: defaultThinkingLevel(model) })
                    }
                  />
                </div>
                <label class="vask-timer-field">
                  <span class="vask-timer-label">{t("timer.form.thinking")}</span>
                  <select
                    class="vask-timer-select"
                    value={form().thinkingLevel}
                    onChange={(event) => set({ thinkingLevel: event.currentTarget.value })}
                  >
                    <Show when={!levels().includes(form().thinkingLevel as never)}>
                      <option value={form().thinkingLevel}>{form().thinkingLevel}</option>
                    </Show>
                    <For each={levels()}>{(level) => <option value={level}>{levelLabel(level)}</option>}</For>
                  </select>
                </label>
                <div class="vask-timer-field">
                  <label class="vask-timer-label" for="vask-timer-profile">
                    {t("timer.form.profile")}
                  </label>
                  <select
                    id="vask-timer-profile"
                    class="vask-timer-select"
                    value={form().profileId ?? ""}
                    onChange={(event) => set({ profileId: event.currentTarget.value || null })}
                  >
                    <option value="">{t("timer.form.profileDefault")}</option>
                    <For each={ops.timerProfiles()}>
                      {(profile) => <option value={profile.id}>{profile.name}</option>}
                    </For>
                  </select>
                  <button
                    type="button"
                    class="vask-timer-button"
                    aria-expanded={managing()}
                    onClick={() => setManaging((open) => !open)}
                  >
                    {t("timer.form.profileManage")}
                  </button>
                  <Show when={managing()}>
                    <ProfileEditor selected={form().profileId} onSelect={(profileId) => set({ profileId })} />
                  </Show>
                </div>
                <div class="vask-timer-field">
                  <span class="vask-timer-label">{t("timer.form.device")}</span>
                  <span>{t("timer.form.device.self", { hostname: deps.hostname() })}</span>
                </div>
                <div class="vask-timer-field">
                  <span class="vask-timer-label">{t("timer.form.workspace")}</span>
                  <WorkspaceField value={form().workspace} onChange={(workspace) => set({ workspace })} />
                </div>
                <Show
                  when={isNew}
                  fallback={<p class="vask-timer-muted vask-timer-reschedule">{t("timer.form.rescheduleNote")}</p>}
                >
                  <p class="vask-timer-warn">{t("timer.form.warn")}</p>
                  <label class="vask-timer-ack">
                    <input
                      type="checkbox"
                      checked={form().acknowledged}
                      onChange={(event) => set({ acknowledged: event.currentTarget.checked })}
                    />
                    {t("timer.form.ack")}
                  </label>
                </Show>
                <Show when={error()}>
                  <div class="vask-timer-error" role="alert">
                    {error()}
                  </div>
                </Show>
                <footer class="vask-timer-form-footer">
                  <Show when={isNew}>
                    <button type="button" class="vask-timer-button" onClick={() => set({ step: 1 })}>
                      {t("timer.form.back")}
                    </button>
                  </Show>
                  <button
                    type="button"
                    class="vask-timer-button vask-timer-button--primary"
                    disabled={saving()}
                    onClick={() => void submit()}
                  >
                    {t(isNew ? "timer.form.submit" : "timer.form.save")}
                  </button>
                </footer>
              </div>
            </Match>
          </Switch>
        </div>
      </div>
    </Portal>
  );
}
