import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import type { SettingsStore } from "../settings/settingsStore";

// The first-run questions: the user's role, their industry and how they want the agent to guide
// them. The role and industry go into the engine's settings; the guide choice belongs to the
// signed-in account's home activity, which is handed in as `setGuideChoice`.

export const PERSONA_ROLES = ["dev_pro", "app_developer", "ai_explorer"] as const;
export type PersonaRole = (typeof PERSONA_ROLES)[number];
export const INDUSTRY_CHIPS = [
  "it",
  "finance",
  "education",
  "healthcare",
  "manufacturing",
  "retail",
  "media",
  "design",
] as const;
export type GuideChoice = "master" | "understand";

export interface PersonaAnswers {
  role: PersonaRole;
  industry: string;
  guide: GuideChoice;
}

export interface PersonaDeps {
  settings: Pick<SettingsStore, "getSetting" | "putSettingsBatch" | "loaded">;
  /** The signed-in account the guide choice is kept for; null when nobody is signed in. */
  account(): string | null;
  /** Keeps the guide choice for the account; until the home activity connects it, nothing keeps it. */
  setGuideChoice?(account: string, choice: GuideChoice): unknown;
}

export interface PersonaOnboarding {
  /** Whether the dialog shows: the settings are loaded and say the user has not been through it. */
  shown: Accessor<boolean>;
  finish(answers: PersonaAnswers): Promise<{ ok: true } | { ok: false; error: string }>;
  skip(): Promise<{ ok: true } | { ok: false; error: string }>;
  /** Shows the dialog again for a user who has been through it (the settings' "answer again"). */
  reopen(): void;
}

export function createPersonaOnboarding(deps: PersonaDeps): PersonaOnboarding {
  const [closed, setClosed] = createSignal(false);
  const [reopened, setReopened] = createSignal(false);
  const save = async (pairs: [string, unknown][]) => {
    try {
      await deps.settings.putSettingsBatch(pairs, { strict: true });
      return true;
    } catch {
      return false;
    }
  };
  return {
    shown: () =>
      !closed() && (reopened() || (deps.settings.loaded() && deps.settings.getSetting("persona.onboarded") !== "1")),
    reopen() {
      setReopened(true);
      setClosed(false);
    },
    async finish(answers) {
      // The account is taken before anything is saved, so a sign-in change meanwhile cannot move the choice.
      const account = deps.account();
      if (!account) return { ok: false, error: t("persona.onboarding.choiceUnavailable") };
      const saved = await save([
        ["persona.role", answers.role],
        ["persona.roleCustom", ""],
        ["persona.industry", answers.industry.trim()],
        ["persona.onboarded", "1"],
      ]);
      if (!saved) return { ok: false, error: t("persona.onboarding.saveFailed") };
      try {
        await deps.setGuideChoice?.(account, answers.guide);
      } catch {
        // the settings are saved; a guide choice that could not be kept is asked again later
      }
      setClosed(true);
      return { ok: true };
    },
    async skip() {
      if (!(await save([["persona.onboarded", "1"]]))) return { ok: false, error: t("persona.onboarding.saveFailed") };
      setClosed(true);
      return { ok: true };
    },
  };
}
