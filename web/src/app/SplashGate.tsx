import { type JSX, Show, createSignal } from "solid-js";
import { InAppSplash } from "../boot/InAppSplash";

/** Shows the startup splash over the interface until it has gone. */
export function SplashGate(props: { children: JSX.Element }) {
  const [done, setDone] = createSignal(false);
  return (
    <>
      {props.children}
      <Show when={!done()}>
        <InAppSplash onDone={() => setDone(true)} />
      </Show>
    </>
  );
}
