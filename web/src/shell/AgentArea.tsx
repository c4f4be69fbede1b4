import { MemoryRouter, type MemoryHistory, Route, type RouteSectionProps, useParams } from "@solidjs/router";
import { Show } from "solid-js";
import { cloudIdentityKey, friendOwnerId } from "../auth/cloudIdentity";
import type { ComposerApi } from "../composer/Composer";
import { SessionComposerFor } from "../composer/SessionComposer";
import { HomeView } from "../home/HomeView";
import { PENDING_SESSION_PATH, PendingSessionView } from "../home/PendingSessionView";
import { MemoryBindingDialog } from "../home/MemoryBindingDialog";
import { PersonaOnboardingDialog } from "../home/PersonaOnboardingDialog";
import { SessionPage } from "../transcript/SessionPage";
import { SubagentView } from "../transcript/subagents/SubagentView";

const decoded = (value: string | undefined): string => {
  try {
    return value ? decodeURIComponent(value) : "";
  } catch {
    return "";
  }
};

function SessionView() {
  const params = useParams();
  // Read through the reactive key so a change of account reaches the page.
  const accountId = () => (cloudIdentityKey(), friendOwnerId());
  return (
    <Show when={decoded(params.id)} keyed>
      {(sessionId) => {
        let composer: ComposerApi | undefined;
        return (
          <div class="vask-agent-session">
            <SessionPage sessionId={sessionId} accountId={accountId()} focusComposer={() => composer?.focus()} />
            <div class="vask-agent-composer-slot" data-session-id={sessionId}>
              <SessionComposerFor sessionId={sessionId} ref={(api) => (composer = api)} />
            </div>
          </div>
        );
      }}
    </Show>
  );
}

function SubagentRoute() {
  const params = useParams();
  return (
    <Show
      when={decoded(params.id) && decoded(params.subagentId) ? [decoded(params.id), decoded(params.subagentId)] : null}
      keyed
    >
      {([sessionId, subagentId]) => <SubagentView sessionId={sessionId} subagentId={subagentId} />}
    </Show>
  );
}

function Area(props: RouteSectionProps) {
  return (
    <div class="vask-agent-area">
      {props.children}
      <PersonaOnboardingDialog />
      <MemoryBindingDialog />
    </div>
  );
}

/** The agent main area with its own router over a location kept in memory. */
export function AgentArea(props: { history: MemoryHistory }) {
  return (
    <MemoryRouter history={props.history} root={Area} explicitLinks>
      <Route path="/" component={HomeView} />
      <Route path={PENDING_SESSION_PATH} component={PendingSessionView} />
      <Route path="/session/:id" component={SessionView} />
      <Route path="/session/:id/sub/:subagentId" component={SubagentRoute} />
      <Route path="*" component={HomeView} />
    </MemoryRouter>
  );
}
