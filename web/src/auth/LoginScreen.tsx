import { Show } from "solid-js";
import { t } from "../i18n";
import { isInShell } from "../native/bridge";
import type { AuthGuard } from "./guardState";

function FatalBox(props: { title: string; body: string }) {
  return (
    <div class="vask-login-error vask-login-error-fatal" role="alert">
      <div class="vask-login-error-title">{props.title}</div>
      <div>{props.body}</div>
    </div>
  );
}

/** The only screen shown while this window is not signed in. */
export function LoginScreen(props: { guard: AuthGuard }) {
  const g = props.guard;
  const canRestart = () => isInShell() && (!!g.loginError() || g.daemonGivenUp() || g.engineGivenUp());
  const loginLabel = () => (g.busy() ? (g.busyHint() ?? "正在登录...") : "登 录");
  return (
    <div class="vask-auth-guard vask-auth-login">
      <div class="vask-login-card">
        <h1 class="vask-login-title">Vask</h1>
        <Show when={g.daemonGivenUp()}>
          <FatalBox title={t("auth.daemonFatal.title")} body={t("auth.daemonFatal.body")} />
        </Show>
        <Show when={g.engineGivenUp()}>
          <FatalBox title={t("auth.engineFatal.title")} body={t("auth.engineFatal.body")} />
        </Show>
        <Show when={!g.daemonGivenUp() && !g.engineGivenUp() && g.loginError()}>
          {(text) => (
            <div class="vask-login-error" role="alert">
              {text()}
            </div>
          )}
        </Show>
        <Show when={g.notice()}>{(text) => <div class="vask-login-notice">{text()}</div>}</Show>
        <button type="button" class="vask-login-btn" disabled={g.busy()} onClick={() => void g.login()}>
          {loginLabel()}
        </button>
        <Show when={canRestart()}>
          <button
            type="button"
            class="vask-login-btn vask-login-btn-secondary"
            disabled={g.busy() || g.restarting()}
            onClick={() => void g.restartLocalServices()}
          >
            {g.restarting() ? "正在重启本地服务..." : "重启本地服务"}
          </button>
        </Show>
      </div>
    </div>
  );
}
