// Where an avatar picture may come from. Avatars are set by other people, so a picture is only
// fetched over https, or over http from the account service that stores them, never with
// credentials in the link; anything else shows the name's initial instead.

/** The URL to load, or null for the initial. `accountBase` is the account service's base URL. */
export function avatarSource(value: unknown, accountBase: string): string | null {
  if (typeof value !== "string") return null;
  const raw = value.trim();
  if (raw === "" || raw.startsWith("//") || raw.includes("\\")) return null;
  let account: URL;
  let url: URL;
  try {
    account = new URL(accountBase);
    url = raw.startsWith("/api/") ? new URL(raw, account) : new URL(raw);
  } catch {
    return null;
  }
  if (url.username !== "" || url.password !== "") return null;
  if (url.protocol === "https:") return url.href;
  if (url.protocol === "http:" && url.origin === account.origin) return url.href;
  return null;
}
