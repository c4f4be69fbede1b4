import { For, Show, createSignal } from "solid-js";
import { Portal } from "solid-js/web";
import { t } from "../i18n";
import { useHome } from "./homeStore";
import { type GuideChoice, INDUSTRY_CHIPS, PERSONA_ROLES, type PersonaRole } from "./personaOnboarding";

/** Three steps (role, industry, guide choice) shown once, at the agent shell's start. */
export function PersonaOnboardingDialog() {
  const persona = useHome().persona;
  const [step, setStep] = createSignal(1);
  const [role, setRole] = createSignal<PersonaRole>("dev_pro");
  const [industry, setIndustry] = createSignal("");
  const [guide, setGuide] = createSignal<GuideChoice>("understand");
  const [error, setError] = createSignal("");
  const [busy, setBusy] = createSignal(false);

  async function run(action: () => Promise<{ ok: true } | { ok: false; error: string }>) {
    setBusy(true);
    setError("");
    const result = await action();
    setBusy(false);
    if (!result.ok) setError(result.error);
  }

  return (
    <Show when={persona.shown()}>
      <Portal mount={document.body}>
        <div class="vask-dialog-overlay vask-persona-overlay">
          <div
            class="vask-dialog vask-persona"
            role="dialog"
            aria-modal="true"
            aria-label={t("persona.onboarding.dialogTitle")}
          >
            <h2 class="vask-dialog-title">{t("persona.onboarding.dialogTitle")}</h2>
            <p class="vask-persona-step">{t("persona.onboarding.step", { n: step() })}</p>
            <Show when={step() === 1}>
              <h3>{t("persona.onboarding.roleTitle")}</h3>
              <p>{t("persona.onboarding.roleSub")}</p>
              <For each={PERSONA_ROLES}>
                {(value) => (
                  <button
                    type="button"
                    class="vask-persona-option"
                    data-role={value}
                    aria-pressed={role() === value}
                    onClick={() => setRole(value)}
                  >
                    <strong>{t(`persona.role.${value}`)}</strong>
                    <span>{t(`persona.onboarding.roleDesc.${value}`)}</span>
                  </button>
                )}
              </For>
            </Show>
            <Show when={step() === 2}>
              <h3>{t("persona.onboarding.industryTitle")}</h3>
              <p>{t("persona.onboarding.industrySub")}</p>
              <div class="vask-persona-chips">
                <For each={INDUSTRY_CHIPS}>
                  {(chip) => (
                    <button
                      type="button"
                      class="vask-chip"
                      onClick={() => setIndustry(t(`persona.industryChip.${chip}`))}
                    >
                      {t(`persona.industryChip.${chip}`)}
                    </button>
                  )}
                </For>
              </div>
              <input
                class="vask-dialog-input vask-persona-industry"
                placeholder={t("persona.onboarding.industryPlaceholder")}
                value={industry()}
                onInput={(event) => setIndustry(event.currentTarget.value)}
              />
            </Show>
            <Show when={step() === 3}>
              <h3>{t("persona.onboarding.guideTitle")}</h3>
              <p>{t("persona.onboarding.guideSub")}</p>
              <For each={["master", "understand"] as const}>
                {(value) => (
                  <button
                    type="button"
                    class="vask-persona-option"
                    data-guide={value}
                    aria-pressed={guide() === value}
                    onClick={() => setGuide(value)}
                  >
                    <strong>{t(`persona.onboarding.${value}Title`)}</strong>
                    <span>{t(`persona.onboarding.${value}Hint`)}</span>
                  </button>
                )}
              </For>
            </Show>
            <Show when={error()}>
              <p class="vask-persona-error" role="alert">
                {error()}
              </p>
            </Show>
            <div class="vask-dialog-actions">
              <button
                type="button"
                class="vask-dialog-button vask-persona-skip"
                disabled={busy()}
                onClick={() => void run(persona.skip)}
              >
                {t("persona.onboarding.skip")}
              </button>
              <Show when={step() > 1}>
                <button type="button" class="vask-dialog-button" disabled={busy()} onClick={() => setStep(step() - 1)}>
                  {t("persona.onboarding.back")}
                </button>
              </Show>
              <button
                type="button"
                class="vask-dialog-button vask-persona-continue"
                disabled={busy()}
                onClick={() =>
                  step() < 3
                    ? setStep(step() + 1)
                    : void run(() => persona.finish({ role: role(), industry: industry(), guide: guide() }))
                }
              >
                {t("persona.onboarding.continue")}
              </button>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
