import { For, Match, Switch, createSignal, onMount } from "solid-js";
import { DRAG_REGION_ATTRIBUTE } from "../shell/contract";

// Shown in this order; these are the keys `desktop_runtime_info` answers with.
export const RUNTIME_INFO_KEYS = [
  "daemonUrl",
  "engineUrl",
  "environment",
  "appVersion",
  "accountBaseUrl",
  "vaskServerBaseUrl",
  "marketplaceUrl",
] as const;

export type RuntimeInfoKey = (typeof RUNTIME_INFO_KEYS)[number];
export type DesktopRuntimeInfo = Record<RuntimeInfoKey, string>;

type BootState =
  | { kind: "loading" }
  | { kind: "no-shell" }
  | { kind: "error"; message: string }
  | { kind: "ready"; info: DesktopRuntimeInfo };

function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Benchmarks and end-to-end tests wait on these; they are set only after the outcome is in the DOM
// (Solid applies a signal write outside a batch synchronously).
function announce(state: BootState["kind"]) {
  if (state === "ready") {
    performance.mark("vask-boot");
    console.info("[vask] boot ready");
  }
  document.documentElement.dataset.boot = state;
}

export function BootScreen() {
  const [state, setState] = createSignal<BootState>({ kind: "loading" });
  const failed = () => { const s = state(); return s.kind === "error" ? s : undefined; };
  const ready = () => { const s = state(); return s.kind === "ready" ? s : undefined; };
  const drag = { [DRAG_REGION_ATTRIBUTE]: "" };

  onMount(async () => {
    const shell = window.__VASK_SHELL__;
    if (!shell) {
      setState({ kind: "no-shell" });
      announce("no-shell");
      return;
    }
    try {
      const info = await shell.invoke<DesktopRuntimeInfo>("desktop_runtime_info");
      setState({ kind: "ready", info });
      announce("ready");
    } catch (reason) {
      setState({ kind: "error", message: errorText(reason) });
      announce("error");
    }
  });

  return (
    <div class="vask-boot">
      <header class="vask-boot-titlebar" {...drag}>
        Vask
      </header>
      <main class="vask-boot-body">
        <Switch>
          <Match when={state().kind === "loading"}>
            <p class="vask-boot-status">Starting…</p>
          </Match>
          <Match when={state().kind === "no-shell"}>
            <p class="vask-boot-status">Not running inside the Vask desktop shell: no runtime information is available.</p>
          </Match>
          <Match when={failed()}>
            {(s) => (
              <p class="vask-boot-status vask-boot-error" role="alert">
                desktop_runtime_info failed: {s().message}
              </p>
            )}
          </Match>
          <Match when={ready()}>
            {(s) => (
              <table class="vask-boot-info">
                <tbody>
                  <For each={RUNTIME_INFO_KEYS}>
                    {(key) => (
                      <tr data-key={key}>
                        <th scope="row">{key}</th>
                        <td>{String(s().info[key] ?? "")}</td>
                      </tr>
                    )}
                  </For>
                </tbody>
              </table>
            )}
          </Match>
        </Switch>
      </main>
    </div>
  );
}
