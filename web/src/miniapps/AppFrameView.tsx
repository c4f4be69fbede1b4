import { Show, createEffect, createSignal, on, onCleanup } from "solid-js";
import { systemClock } from "../shared/clock";
import { type AppRecord, appIdOf } from "./appRecord";
import { pageMiniApps } from "./pageMiniApps";
import "./miniapps.css";

export const LOADED_CHECK_MS = 120;

/**
 * One app shown in a slot: while active its kept-alive frame is laid over the slot; otherwise (or
 * when another app takes the slot) the frame is parked at its size, so it never reloads.
 */
export function AppFrameView(props: { app: AppRecord; active: boolean }) {
  const { registry } = pageMiniApps();
  const clock = systemClock;
  let slot!: HTMLDivElement;
  let docked: string | undefined;
  const [loaded, setLoaded] = createSignal(false);
  const check = () => setLoaded(docked !== undefined && registry.isLoaded(docked));

  const parkDocked = () => {
    if (docked !== undefined) registry.parkFrame(docked, { preserveSize: true });
  };

  createEffect(
    on(
      () => [appIdOf(props.app), props.active] as const,
      ([appId, active]) => {
        if (docked !== undefined && docked !== appId) {
          parkDocked();
          docked = undefined;
        }
        if (!active || !appId) return parkDocked();
        registry.dockFrame(props.app, slot);
        docked = appId;
        check();
        queueMicrotask(check);
        clock.setTimeout(check, 0);
      },
    ),
  );
  const interval = clock.setInterval(check, LOADED_CHECK_MS);
  onCleanup(() => {
    clock.clearInterval(interval);
    parkDocked();
  });

  return (
    <div ref={slot} class="vask-app-frame-slot" data-plugin-id={appIdOf(props.app)}>
      <Show when={!loaded()}>
        <div class="vask-app-frame-loading">加载应用 UI...</div>
      </Show>
    </div>
  );
}
