import { isRecord } from "../../shared/json";
import { extFetch, readJson } from "./extRoutes";

// The daemon calls of the app pane that are not an app's lifecycle: the favourites exchange with
// the marketplace, the reinstall of an app's dependencies, and the note of the app tab in front.

export interface FavoritesAnswer {
  status: number;
  ok: boolean;
  /** The parsed body; undefined when the body is not JSON. */
  body: unknown;
}

/** Sends the commands (reads the state when there are none); HTTP failures are answers. */
export async function exchangeFavorites(
  expectedUserId: string,
  commands: readonly unknown[],
): Promise<FavoritesAnswer> {
  const response = commands.length
    ? await extFetch("sendFavorites", { body: { expectedUserId, commands } })
    : await extFetch("readFavorites");
  return { status: response.status, ok: response.ok, body: await readJson(response) };
}

/** The daemon's answer to a dependency reinstall; raises on a failed request. */
export async function installAppDeps(pluginId: string): Promise<Record<string, unknown>> {
  const response = await extFetch("installAppDeps", { body: { pluginId } });
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new Error(`Request failed (${response.status}): ${text.slice(0, 200)}`);
  }
  const body = await readJson(response);
  return isRecord(body) ? body : {};
}

export async function reportActiveTab(pluginId: string): Promise<void> {
  try {
    await extFetch("reportActiveTab", { body: { pluginId } });
  } catch {
    // Only a hint for the daemon; nothing waits on it.
  }
}
