import type { TextStorage } from "../native/storage";

// Templates an older version kept in the page's storage now live as the engine's own commands.
// They move once; a failed move is tried again on the next start rather than losing a template.

export const LEGACY_TEMPLATES_KEY = "vask:prompt-templates";
export const LEGACY_MIGRATED_KEY = "vask:prompt-templates-file-migrated";

export interface CommandWriter {
  putSlashCommand(name: string, command: { description: string; content: string }): Promise<unknown>;
}

function legacyTemplates(storage: TextStorage): Array<{ name: string; title: string; content: string }> {
  try {
    const value: unknown = JSON.parse(storage.readText(LEGACY_TEMPLATES_KEY) ?? "[]");
    if (!Array.isArray(value)) return [];
    return value.flatMap((t) =>
      t && typeof t === "object" && typeof t.name === "string" && t.name && typeof t.content === "string"
        ? [{ name: t.name, title: typeof t.title === "string" ? t.title : "", content: t.content }]
        : [],
    );
  } catch {
    return [];
  }
}

/** Moves the legacy templates into engine commands; true once nothing is left to move. */
export async function migrateLegacyTemplates(
  storage: TextStorage & { removeKey(key: string): void },
  client: CommandWriter,
): Promise<boolean> {
  if (storage.readText(LEGACY_MIGRATED_KEY) === "true") return true;
  const templates = legacyTemplates(storage);
  try {
    for (const t of templates) await client.putSlashCommand(t.name, { description: t.title, content: t.content });
  } catch {
    return false;
  }
  storage.writeText(LEGACY_MIGRATED_KEY, "true");
  if (templates.length) storage.removeKey(LEGACY_TEMPLATES_KEY);
  return true;
}
