import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { APP_ACTIONS_EVENT } from "../../market/favorites/appActionsMenu";
import { MENTION_LONG_PRESS_MS, watchAppMentions } from "./appMentions";

const LINK = "vask-app://notes.app/board?id=3";

function setup(open: (href: string) => Promise<void> = async () => undefined) {
  const clock = createFakeClock();
  const container = document.createElement("div");
  container.innerHTML = `<p>see <a class="vask-app-mention" href="${LINK}" data-vask-app="notes.app" data-vask-link="${LINK}"><strong>Notes</strong></a> and <a href="https://e.com">web</a></p>`;
  document.body.append(container);
  const opened: string[] = [];
  const toasts: string[] = [];
  const menus: unknown[] = [];
  const onMenu = (event: Event) => menus.push((event as CustomEvent).detail);
  window.addEventListener(APP_ACTIONS_EVENT, onMenu);
  const stop = watchAppMentions(container, {
    clock,
    openAppLink: (href) => {
      opened.push(href);
      return open(href);
    },
    toast: (text) => toasts.push(text),
  });
  const inner = container.querySelector("strong")!;
  const fire = (event: Event) => {
    inner.dispatchEvent(event);
    return event;
  };
  const click = (button = 0) => fire(new MouseEvent("click", { bubbles: true, cancelable: true, button }));
  const pointer = (type: string, pointerType: string, clientX = 10, clientY = 10) =>
    fire(new PointerEvent(type, { bubbles: true, pointerType, clientX, clientY }));
  const cleanup = () => {
    stop();
    window.removeEventListener(APP_ACTIONS_EVENT, onMenu);
    container.remove();
  };
  return { clock, container, opened, toasts, menus, click, pointer, fire, cleanup };
}

let env: ReturnType<typeof setup>;
afterEach(() => env?.cleanup());

describe("app mentions in rendered text", () => {
  beforeEach(() => {
    env = setup();
  });

  it("a primary click opens the mention's link and keeps the page from following it; other links and buttons are left alone", () => {
    expect(env.click().defaultPrevented).toBe(true);
    expect(env.opened).toEqual([LINK]);
    env.click(1);
    expect(env.opened).toEqual([LINK]);
    const web = env.container.querySelector<HTMLElement>('a[href^="https"]')!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    web.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(env.opened).toEqual([LINK]);
  });

  it("the context menu opens the app's actions menu at the pointer with the link", () => {
    const event = env.fire(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }),
    );
    expect(event.defaultPrevented).toBe(true);
    expect(env.menus).toEqual([{ id: "notes.app", x: 40, y: 60, href: LINK }]);
  });

  it.each([
    { name: "a touch held long enough", type: "touch", holdMs: MENTION_LONG_PRESS_MS, moveTo: 10, menu: true },
    { name: "a pen held long enough", type: "pen", holdMs: MENTION_LONG_PRESS_MS, moveTo: 10, menu: true },
    { name: "a touch let go too soon", type: "touch", holdMs: MENTION_LONG_PRESS_MS - 1, moveTo: 10, menu: false },
    {
      name: "a touch that moved more than 6 px",
      type: "touch",
      holdMs: MENTION_LONG_PRESS_MS,
      moveTo: 17,
      menu: false,
    },
    { name: "a touch that moved 6 px", type: "touch", holdMs: MENTION_LONG_PRESS_MS, moveTo: 16, menu: true },
    { name: "a mouse held long", type: "mouse", holdMs: 2_000, moveTo: 10, menu: false },
  ])("$name: menu $menu, and the click it ends with opens only without the menu", async (c) => {
    env.pointer("pointerdown", c.type);
    env.pointer("pointermove", c.type, c.moveTo, 10);
    await env.clock.advance(c.holdMs);
    env.pointer("pointerup", c.type, c.moveTo, 10);
    await env.clock.advance(5_000);
    expect(env.menus).toEqual(c.menu ? [{ id: "notes.app", x: 10, y: 10, href: LINK }] : []);
    env.click();
    expect(env.opened).toEqual(c.menu ? [] : [LINK]);
    // The next press is a fresh one.
    env.pointer("pointerdown", "mouse");
    env.click();
    expect(env.opened).toEqual(c.menu ? [LINK] : [LINK, LINK]);
  });
});

it("a link that fails to open shows its reason as an error toast", async () => {
  env = setup(async () => {
    throw new Error("应用链接格式不正确");
  });
  env.click();
  await vi.waitFor(() => expect(env.toasts).toEqual(["应用链接格式不正确"]));
});
