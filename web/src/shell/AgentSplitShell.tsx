import { For, Match, Show, Switch, createResource, onCleanup, onMount } from "solid-js";
import { useAuthIssue } from "../auth/AuthGuard";
import { FrameSync } from "../miniapps/FrameSync";
import { cloudIdentityKey, friendOwnerId } from "../auth/cloudIdentity";
import { initLanguage, language, t } from "../i18n";
import { RUNTIME_INFO_KEYS, agentBaseUrl, daemonUrl } from "../native/runtime";
import { useExtensionEvents } from "../services/daemon/extensionEvents";
import { listPluginsOrThrow } from "../services/daemon/extensions";
import { useAgentEventHub } from "../sessions/eventHub";
import { useSettings } from "../settings/settingsStore";
import { SessionPage } from "../transcript/SessionPage";
import { SubagentView } from "../transcript/subagents/SubagentView";
import { useTranscript } from "../transcript/transcriptStore";
import { ToastHost } from "../ui/toast";
import { agentSidebarOpen } from "./sidebarState";
import "./agent-shell.css";

async function reachable(url: string): Promise<boolean> {
  try {
    return (await fetch(url, { cache: "no-store" })).ok;
  } catch {
    return false;
  }
}

/** The session (and subagent) a path of the form /agent/session/<id>[/sub/<subagent>] names. */
export function sessionRoute(path: string): { sessionId: string; subagentId?: string } | null {
  const match = /^\/agent\/session\/([^/]+)(?:\/sub\/([^/]+))?\/?$/.exec(path);
  if (!match) return null;
  return { sessionId: decodeURIComponent(match[1]), subagentId: match[2] && decodeURIComponent(match[2]) };
}

/** Plain links to the engine's sessions, until the frame's sidebar lists them. */
function SessionLinks() {
  const transcript = useTranscript();
  const [sessions] = createResource(() => transcript.recentSessions().catch(() => []));
  return (
    <nav class="vask-session-links">
      <For each={sessions() ?? []}>
        {(s) => (
          <a href={`/agent/session/${encodeURIComponent(s.id)}`} data-session-id={s.id}>
            {s.title || s.id}
          </a>
        )}
      </For>
    </nav>
  );
}

/**
 * The agent workbench's frame. Until its screens exist it shows where this window's services are
 * and whether they answer, so a developer sees at once what the interface is talking to.
 */
export default function AgentSplitShell() {
  // The frame holds the window's engine event stream: without a holder no event arrives.
  const hub = useAgentEventHub();
  onCleanup(hub.connect());
  const route = sessionRoute(window.location.pathname);
  const [daemonUp] = createResource(() => reachable(daemonUrl("/health")));
  const [engineUp] = createResource(() => reachable(`${agentBaseUrl()}/health`));
  const settings = useSettings();
  onMount(() => void initLanguage(settings));
  const auth = useAuthIssue();
  const extensionChanges = useExtensionEvents().changeCounter();
  // Read through the reactive key so the line follows a change of account.
  const userId = () => (cloudIdentityKey(), friendOwnerId());
  const status = (up: boolean | undefined) => (up === undefined ? "…" : up ? "ok" : "unreachable");
  return (
    <div class="vask-agent-shell">
      <Show when={agentSidebarOpen()}>
        <aside id="vask-agent-sidebar" class="vask-agent-sidebar" />
      </Show>
      <main class="vask-agent-main">
        {/* Stands in for the account menu until the agent shell's frame arrives. */}
        <div class="vask-signed-in" data-user-id={userId() ?? ""}>
          <span class="vask-signed-in-user">{userId() ?? ""}</span>
          <button type="button" class="vask-sign-out" onClick={() => void auth.logoutEverywhere()}>
            {t("common.logout")}
          </button>
        </div>
        <SessionLinks />
        <Switch>
          <Match when={route?.subagentId}>
            <SubagentView sessionId={route!.sessionId} subagentId={route!.subagentId!} />
          </Match>
          <Match when={route}>
            <SessionPage sessionId={route!.sessionId} accountId={userId()} />
          </Match>
        </Switch>
        <Show when={!route}>
          <table class="vask-runtime-info" lang={language()}>
            <tbody>
              <For each={RUNTIME_INFO_KEYS}>
                {(key) => (
                  <tr data-key={key}>
                    <th scope="row">{key}</th>
                    <td>{window.__VASK_DESKTOP__?.[key] ?? ""}</td>
                  </tr>
                )}
              </For>
              <tr data-key="daemonHealth">
                <th scope="row">daemon /health</th>
                <td>{status(daemonUp())}</td>
              </tr>
              <tr data-key="engineHealth">
                <th scope="row">engine /health</th>
                <td>{status(engineUp())}</td>
              </tr>
              <tr data-key="language">
                <th scope="row">display.language</th>
                <td>{language()}</td>
              </tr>
            </tbody>
          </table>
        </Show>
      </main>
      {/* Frames of background apps live as long as this screen; pop-outs never sync frames. */}
      <FrameSync load={listPluginsOrThrow} reloadOn={extensionChanges} />
      <ToastHost />
    </div>
  );
}
