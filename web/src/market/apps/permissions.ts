import type { TextKey } from "../../i18n";

// What an app may do, as the detail page names it. The entry's own list wins over the installed
// manifest's.

const granted = (value: unknown) => value === true || (Array.isArray(value) && value.length > 0);

/** The text keys of an app's permissions, "apps.perm.none" when it asks for nothing. */
export function permissionKeys(entryPermissions: unknown, manifestPermissions?: unknown): TextKey[] {
  const source = entryPermissions ?? manifestPermissions;
  if (!source || typeof source !== "object" || Array.isArray(source)) return ["apps.perm.none"];
  const perms = source as Record<string, unknown>;
  const keys: TextKey[] = [];
  if (granted(perms.network)) keys.push("apps.perm.network");
  if (granted(perms.read)) keys.push("apps.perm.read");
  if (granted(perms.write)) keys.push("apps.perm.write");
  if (Array.isArray(perms.friends) && perms.friends.includes("invite")) keys.push("apps.perm.friends.invite");
  return keys.length ? keys : ["apps.perm.none"];
}
