import { type Accessor, For, Show, createSignal } from "solid-js";
import { type TextKey, t } from "../../i18n";
import { ModelPicker } from "../../models/ModelPicker";
import { THINKING_LEVELS } from "../../models/thinking";
import { levelLabel } from "./format";
import { type RoleChoice, formatRoleValue, parseRoleValue } from "./roles";
import { SUBAGENT_ROLES, type SubagentRole, type TimerProfile, useTimersPage } from "./types";

const ROLE_TEXT: Record<SubagentRole, TextKey> = {
  smol: "settings.subagentModels.tabSmol",
  slow: "settings.subagentModels.tabSlow",
  designer: "settings.subagentModels.tabDesigner",
};

interface RoleRow {
  custom: boolean;
  choice?: RoleChoice;
}

type Roles = Record<SubagentRole, RoleRow>;

/** One recipe being edited; its fields are signals so typing does not rebuild the row. */
interface ProfileRow {
  id?: string;
  name: Accessor<string>;
  setName(name: string): void;
  roles: Accessor<Roles>;
  setRoles(change: (roles: Roles) => Roles): void;
  error: Accessor<string>;
  setError(error: string): void;
  busy: Accessor<boolean>;
  setBusy(busy: boolean): void;
}

function rowOf(profile?: TimerProfile): ProfileRow {
  const initial = {} as Roles;
  for (const role of SUBAGENT_ROLES) {
    const choice = parseRoleValue(profile?.subagentModels[role]);
    initial[role] = { custom: !!choice, choice };
  }
  const [name, setName] = createSignal(profile?.name ?? "");
  const [roles, setRoles] = createSignal(initial);
  const [error, setError] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  return { id: profile?.id, name, setName, roles, setRoles, error, setError, busy, setBusy };
}

/** What a row stores: the roles with a model chosen, each as "<provider>/<model>[:<level>]". */
function subagentModelsOf(row: ProfileRow): TimerProfile["subagentModels"] {
  const models: TimerProfile["subagentModels"] = {};
  for (const role of SUBAGENT_ROLES) {
    const entry = row.roles()[role];
    if (entry.custom && entry.choice) models[role] = formatRoleValue(entry.choice);
  }
  return models;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The recipes, one editable row each, and rows for new ones. */
export function ProfileEditor(props: { selected: string | null; onSelect(id: string | null): void }) {
  const { ops, deps } = useTimersPage();
  const [rows, setRows] = createSignal<ProfileRow[]>(ops.timerProfiles().map((profile) => rowOf(profile)));
  const setRole = (row: ProfileRow, role: SubagentRole, entry: RoleRow) =>
    row.setRoles((roles) => ({ ...roles, [role]: entry }));

  /** Saved rows as the list holds them now; rows never saved stay as they are. */
  function reload(keep: (row: ProfileRow) => boolean) {
    const unsaved = rows().filter((row) => !row.id && keep(row));
    setRows([...ops.timerProfiles().map((profile) => rowOf(profile)), ...unsaved]);
  }

  async function save(row: ProfileRow) {
    if (!row.name().trim()) {
      row.setError(t("timer.form.profileName"));
      return;
    }
    row.setBusy(true);
    row.setError("");
    try {
      const saved = await ops.saveTimerProfile({
        ...(row.id ? { id: row.id } : {}),
        name: row.name(),
        subagentModels: subagentModelsOf(row),
      });
      await ops.refreshTimerProfiles().catch(() => undefined);
      reload((other) => other !== row);
      if (!row.id && saved?.id) props.onSelect(saved.id);
    } catch (error) {
      row.setBusy(false);
      row.setError(message(error));
    }
  }

  async function remove(row: ProfileRow) {
    if (!row.id) {
      setRows((all) => all.filter((other) => other !== row));
      return;
    }
    row.setBusy(true);
    row.setError("");
    try {
      await ops.removeTimerProfile(row.id);
      if (props.selected === row.id) props.onSelect(null);
      await ops.refreshTimerProfiles().catch(() => undefined);
      reload(() => true);
    } catch (error) {
      row.setBusy(false);
      row.setError(message(error));
    }
  }

  return (
    <div class="vask-timer-profiles">
      <p class="vask-timer-muted">{t("timer.form.profileHint")}</p>
      <For each={rows()}>
        {(row) => (
          <div class="vask-timer-profile-row" data-profile={row.id ?? ""}>
            <input
              class="vask-timer-input"
              type="text"
              placeholder={t("timer.form.profileName")}
              aria-label={t("timer.form.profileName")}
              value={row.name()}
              onInput={(event) => row.setName(event.currentTarget.value)}
            />
            <For each={SUBAGENT_ROLES}>
              {(role) => {
                const entry = () => row.roles()[role];
                return (
                  <div class="vask-timer-profile-role" data-role={role}>
                    <span class="vask-timer-label">{t(ROLE_TEXT[role])}</span>
                    <select
                      class="vask-timer-select"
                      aria-label={t(ROLE_TEXT[role])}
                      value={entry().custom ? "custom" : "default"}
                      onChange={(event) =>
                        setRole(row, role, { ...entry(), custom: event.currentTarget.value === "custom" })
                      }
                    >
                      <option value="default">{t("timer.form.profileRoleDefault")}</option>
                      <option value="custom">{t("timer.form.profileRoleCustom")}</option>
                    </select>
                    <Show when={entry().custom}>
                      <ModelPicker
                        providers={deps.models.providers()}
                        models={deps.models.models()}
                        selected={entry().choice ?? null}
                        onSelect={(model) =>
                          setRole(row, role, {
                            custom: true,
                            choice: {
                              providerId: model.providerId,
                              modelId: model.modelId,
                              level: entry().choice?.level,
                            },
                          })
                        }
                      />
                      <select
                        class="vask-timer-select"
                        aria-label={`${t(ROLE_TEXT[role])} ${t("timer.form.thinking")}`}
                        value={entry().choice?.level ?? ""}
                        disabled={!entry().choice}
                        onChange={(event) => {
                          const choice = entry().choice;
                          if (!choice) return;
                          const level = event.currentTarget.value || undefined;
                          setRole(row, role, { custom: true, choice: { ...choice, level } });
                        }}
                      >
                        <option value="">{t("timer.form.profileRoleLevelDefault")}</option>
                        <Show when={entry().choice?.level && !THINKING_LEVELS.includes(entry().choice?.level as never)}>
                          <option value={entry().choice?.level}>{entry().choice?.level}</option>
                        </Show>
                        <For each={THINKING_LEVELS}>
                          {(level) => <option value={level}>{levelLabel(level)}</option>}
                        </For>
                      </select>
                    </Show>
                  </div>
                );
              }}
            </For>
            <Show when={row.error()}>
              <div class="vask-timer-error" role="alert">
                {row.error()}
              </div>
            </Show>
            <div class="vask-timer-profile-actions">
              <button type="button" class="vask-timer-button" disabled={row.busy()} onClick={() => void save(row)}>
                {t("timer.form.profileSave")}
              </button>
              <button
                type="button"
                class="vask-timer-button vask-timer-button--danger"
                disabled={row.busy()}
                onClick={() => void remove(row)}
              >
                {t("timer.form.profileDelete")}
              </button>
            </div>
          </div>
        )}
      </For>
      <button type="button" class="vask-timer-button" onClick={() => setRows((all) => [...all, rowOf()])}>
        {t("timer.form.profileNew")}
      </button>
    </div>
  );
}
