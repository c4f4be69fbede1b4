import type { Clock, TimerHandle } from "../../shared/clock";
import { APP_ACTIONS_EVENT } from "../../market/favorites/appActionsMenu";

// App mentions in rendered text, answered once for a whole transcript: a click opens the app link,
// the context menu or a long press by touch or pen opens the app's actions menu at the pointer.

export const MENTION_LONG_PRESS_MS = 500;
export const MENTION_SLOP_PX = 6;

export interface AppMentionDeps {
  clock: Clock;
  openAppLink(href: string): Promise<void>;
  toast(text: string, level: "error"): void;
}

interface Mention {
  id: string;
  href: string;
}

function mentionAt(container: HTMLElement, target: EventTarget | null): Mention | undefined {
  const link = target instanceof Element ? target.closest<HTMLElement>("a.vask-app-mention") : null;
  if (!link || !container.contains(link)) return undefined;
  return { id: link.dataset.vaskApp ?? "", href: link.dataset.vaskLink ?? "" };
}

function showActions(mention: Mention, x: number, y: number): void {
  window.dispatchEvent(new CustomEvent(APP_ACTIONS_EVENT, { detail: { id: mention.id, x, y, href: mention.href } }));
}

/** Listens on the container for its app mentions; returns the function that stops listening. */
export function watchAppMentions(container: HTMLElement, deps: AppMentionDeps): () => void {
  let press: { x: number; y: number; timer: TimerHandle } | undefined;
  // A long press already opened the menu: the click (or context menu) it ends with does nothing more.
  let held = false;

  const cancelPress = () => {
    if (press) deps.clock.clearTimeout(press.timer);
    press = undefined;
  };

  const onClick = (event: MouseEvent) => {
    const mention = mentionAt(container, event.target);
    if (!mention) return;
    event.preventDefault();
    if (held) {
      held = false;
      return;
    }
    if (event.button !== 0) return;
    deps.openAppLink(mention.href).catch((error: unknown) => {
      deps.toast(error instanceof Error ? error.message : String(error), "error");
    });
  };

  const onContextMenu = (event: MouseEvent) => {
    const mention = mentionAt(container, event.target);
    if (!mention) return;
    event.preventDefault();
    cancelPress();
    if (!held) showActions(mention, event.clientX, event.clientY);
  };

  const onPointerDown = (event: PointerEvent) => {
    cancelPress();
    held = false;
    if (event.pointerType === "mouse") return;
    const mention = mentionAt(container, event.target);
    if (!mention) return;
    const x = event.clientX;
    const y = event.clientY;
    press = {
      x,
      y,
      timer: deps.clock.setTimeout(() => {
        press = undefined;
        held = true;
        showActions(mention, x, y);
      }, MENTION_LONG_PRESS_MS),
    };
  };

  const onPointerMove = (event: PointerEvent) => {
    if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > MENTION_SLOP_PX) cancelPress();
  };

  container.addEventListener("click", onClick);
  container.addEventListener("contextmenu", onContextMenu);
  container.addEventListener("pointerdown", onPointerDown);
  container.addEventListener("pointermove", onPointerMove);
  container.addEventListener("pointerup", cancelPress);
  container.addEventListener("pointercancel", cancelPress);
  return () => {
    cancelPress();
    container.removeEventListener("click", onClick);
    container.removeEventListener("contextmenu", onContextMenu);
    container.removeEventListener("pointerdown", onPointerDown);
    container.removeEventListener("pointermove", onPointerMove);
    container.removeEventListener("pointerup", cancelPress);
    container.removeEventListener("pointercancel", cancelPress);
  };
}
