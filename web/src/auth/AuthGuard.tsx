import { type Accessor, type JSX, Match, Switch, createContext, onCleanup, onMount, useContext } from "solid-js";
import { SplashGate } from "../app/SplashGate";
import { ToastHost } from "../ui/toast";
import { type AuthIssue, useAuthGuard } from "./guardState";
import { LoginScreen } from "./LoginScreen";
import "./auth.css";

/** What the signed-in application may read and do about its sign-in. */
export interface AuthIssueContextValue {
  issue: Accessor<AuthIssue | null>;
  reauthenticate: () => void;
  /** Signs out of the daemon, this window and every other window. */
  logoutEverywhere: () => Promise<void>;
}

const AuthIssueContext = createContext<AuthIssueContextValue>();

export function useAuthIssue(): AuthIssueContextValue {
  const value = useContext(AuthIssueContext);
  if (!value) throw new Error("useAuthIssue outside the auth guard");
  return value;
}

function CheckingView() {
  return (
    <div class="vask-auth-guard vask-auth-checking" role="status">
      <div class="vask-auth-spinner" aria-hidden="true" />
      <div>正在检查登录状态...</div>
    </div>
  );
}

/**
 * Shows the application only once this window is signed in; until then the checking view or the
 * login screen, with the startup splash over all of it. The guard is the window's, from the
 * application root; this component starts it and ends it with itself.
 */
export function AuthGuard(props: { children: JSX.Element }) {
  const guard = useAuthGuard();
  // Started after the splash has looked at the address, since start-up strips "error" from it.
  onMount(() => void guard.start());
  onCleanup(() => guard.dispose());
  const context: AuthIssueContextValue = {
    issue: guard.issue,
    reauthenticate: guard.reauthenticate,
    logoutEverywhere: guard.logoutEverywhere,
  };
  return (
    <SplashGate>
      <Switch>
        <Match when={guard.state() === "authenticated"}>
          <AuthIssueContext.Provider value={context}>{props.children}</AuthIssueContext.Provider>
        </Match>
        <Match when={guard.state() === "checking"}>
          <CheckingView />
          <ToastHost />
        </Match>
        <Match when={guard.state() === "unauthenticated"}>
          <LoginScreen guard={guard} />
          <ToastHost />
        </Match>
      </Switch>
    </SplashGate>
  );
}
