import { createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../shared/clock";

// Reinstalling an app's declared npm dependencies, for when a missing package breaks the app. The
// call's outcome is kept for the menu and its toast; the toast flag drops after three seconds.

const ERROR_TOAST_MS = 3_000;

export interface DepsInstallState {
  installingPluginId: string | null;
  lastError: string | null;
  lastInstalledPluginId: string | null;
  showErrorToast: boolean;
  isLoading: boolean;
}

export interface DepsInstallAnswer {
  success?: unknown;
  data?: { failed?: unknown };
  [key: string]: unknown;
}

export function createDepsInstallStore(deps: { install(id: string): Promise<DepsInstallAnswer>; clock: Clock }) {
  const [state, setState] = createSignal<DepsInstallState>({
    installingPluginId: null,
    lastError: null,
    lastInstalledPluginId: null,
    showErrorToast: false,
    isLoading: false,
  });
  let toastTimer: TimerHandle | undefined;

  function fail(text: string): void {
    setState((s) => ({ ...s, lastError: text, showErrorToast: true }));
    if (toastTimer !== undefined) deps.clock.clearTimeout(toastTimer);
    toastTimer = deps.clock.setTimeout(() => {
      toastTimer = undefined;
      setState((s) => ({ ...s, showErrorToast: false }));
    }, ERROR_TOAST_MS);
  }

  /** The daemon's answer; undefined when the call failed (the error is in the state). */
  async function installDeps(pluginId: string): Promise<DepsInstallAnswer | undefined> {
    setState((s) => ({ ...s, installingPluginId: pluginId, isLoading: true, lastError: null }));
    try {
      const answer = await deps.install(pluginId);
      if (!answer.success) throw new Error(`Failed to install deps for ${pluginId}`);
      setState((s) => ({ ...s, lastInstalledPluginId: pluginId }));
      return answer;
    } catch (error) {
      fail(error instanceof Error ? error.message : String(error));
      return undefined;
    } finally {
      setState((s) => ({ ...s, installingPluginId: null, isLoading: false }));
    }
  }

  return { state, installDeps };
}

export type DepsInstallStore = ReturnType<typeof createDepsInstallStore>;
