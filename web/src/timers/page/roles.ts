// A recipe's subagent role value, "<provider>/<model>" with an optional ":<level>". Model ids may
// themselves hold "/" and ":", so the provider ends at the first "/" and the level starts after the
// last ":" of the rest, and a ":" opening the rest belongs to the model.

export interface RoleChoice {
  providerId: string;
  modelId: string;
  /** Absent when the value names no level. */
  level?: string;
}

/** The stored value's parts; undefined for "default", an empty value, or one without a provider. */
export function parseRoleValue(value: string | undefined): RoleChoice | undefined {
  if (!value || value === "default") return undefined;
  const slash = value.indexOf("/");
  if (slash <= 0) return undefined;
  const providerId = value.slice(0, slash);
  const rest = value.slice(slash + 1);
  const colon = rest.lastIndexOf(":");
  if (colon <= 0) return { providerId, modelId: rest };
  return { providerId, modelId: rest.slice(0, colon), level: rest.slice(colon + 1) };
}

export function formatRoleValue(choice: RoleChoice): string {
  const base = `${choice.providerId}/${choice.modelId}`;
  return choice.level === undefined ? base : `${base}:${choice.level}`;
}
