import { For, type JSX, Show, createEffect, createSignal, onCleanup, splitProps } from "solid-js";

export type DropdownPlacement = "auto" | "top" | "bottom";
export type DropdownSide = "top" | "bottom";

export const PANEL_GAP_PX = 6;
export const EDGE_MARGIN_PX = 8;

/** Below when the minimum height fits there, else above when it fits there, else the roomier side. */
export function chooseDropdownSide(
  trigger: { top: number; bottom: number },
  viewportHeight: number,
  minPanelHeight: number,
  placement: DropdownPlacement = "auto",
): DropdownSide {
  if (placement !== "auto") return placement;
  const below = viewportHeight - trigger.bottom;
  const above = trigger.top;
  if (below >= minPanelHeight) return "bottom";
  if (above >= minPanelHeight) return "top";
  return above > below ? "top" : "bottom";
}

/** The sideways shift that keeps an unshifted panel at least 8 px inside the window. */
export function horizontalShift(panel: { left: number; right: number }, viewportWidth: number): number {
  if (panel.left < EDGE_MARGIN_PX) return EDGE_MARGIN_PX - panel.left;
  if (panel.right > viewportWidth - EDGE_MARGIN_PX) return viewportWidth - EDGE_MARGIN_PX - panel.right;
  return 0;
}

export interface DropdownProps {
  trigger: (open: () => boolean, toggle: () => void) => JSX.Element;
  children: (close: () => void, side: () => DropdownSide) => JSX.Element;
  /** Caller-controlled open state; kept inside when absent. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  placement?: DropdownPlacement;
  minPanelHeight?: number;
  panelClass?: string;
  class?: string;
}

export function Dropdown(props: DropdownProps) {
  const [ownOpen, setOwnOpen] = createSignal(false);
  const [side, setSide] = createSignal<DropdownSide>("bottom");
  const [shift, setShift] = createSignal(0);
  const open = () => (props.open !== undefined ? props.open : ownOpen());
  let container!: HTMLDivElement;
  let panel: HTMLDivElement | undefined;

  const setOpen = (next: boolean) => {
    if (next === open()) return;
    if (props.open === undefined) setOwnOpen(next);
    props.onOpenChange?.(next);
  };
  const toggle = () => setOpen(!open());
  const close = () => setOpen(false);

  const place = () => {
    if (!panel) return;
    const r = panel.getBoundingClientRect();
    const current = shift();
    setShift(horizontalShift({ left: r.left - current, right: r.right - current }, window.innerWidth));
  };

  createEffect(() => {
    if (!open()) {
      setShift(0);
      return;
    }
    const r = container.getBoundingClientRect();
    setSide(chooseDropdownSide(r, window.innerHeight, props.minPanelHeight ?? 160, props.placement ?? "auto"));
    const frame = requestAnimationFrame(place);
    const onPointer = (event: PointerEvent) => {
      if (!container.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("resize", place);
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey);
    onCleanup(() => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", place);
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey);
    });
  });

  return (
    <div ref={container} class={`vask-dropdown ${props.class ?? ""}`}>
      {props.trigger(open, toggle)}
      <Show when={open()}>
        <div
          ref={panel}
          class={`vask-dropdown-panel vask-dropdown-panel--${side()} ${props.panelClass ?? ""}`}
          style={{
            [side() === "bottom" ? "top" : "bottom"]: `calc(100% + ${PANEL_GAP_PX}px)`,
            transform: shift() ? `translateX(${shift()}px)` : undefined,
          }}
        >
          {props.children(close, side)}
        </div>
      </Show>
    </div>
  );
}

export interface DropdownButtonProps extends Omit<DropdownProps, "trigger"> {
  /** What the panel is, for the button's aria-haspopup; absent, the button names none. */
  popup?: "menu" | "listbox" | "dialog";
  buttonClass: string;
  buttonClassList?: Record<string, boolean | undefined>;
  label?: string;
  title?: string;
  disabled?: boolean;
  /** What the button shows. */
  face: JSX.Element;
}

/** A dropdown opened by a plain button that tells assistive technology what it opens and whether it is open. */
export function DropdownButton(props: DropdownButtonProps) {
  const [button, rest] = splitProps(props, [
    "popup",
    "buttonClass",
    "buttonClassList",
    "label",
    "title",
    "disabled",
    "face",
  ]);
  return (
    <Dropdown
      {...rest}
      trigger={(open, toggle) => (
        <button
          type="button"
          class={button.buttonClass}
          classList={button.buttonClassList}
          aria-haspopup={button.popup}
          aria-expanded={open()}
          aria-label={button.label}
          title={button.title}
          disabled={button.disabled}
          onClick={toggle}
        >
          {button.face}
        </button>
      )}
    />
  );
}

export interface DropdownMenuItem {
  /** Shown as the item's data-item. */
  id?: string;
  label: string;
  /** A quieter text at the item's end, such as its shortcut. */
  hint?: string;
  title?: string;
  run(): void;
}

/** A button's menu of commands; choosing one closes the menu before the command runs. */
export function DropdownMenu(
  props: Omit<DropdownButtonProps, "popup" | "children"> & {
    listClass: string;
    hintClass?: string;
    items: readonly DropdownMenuItem[];
  },
) {
  const [menu, rest] = splitProps(props, ["listClass", "hintClass", "items"]);
  return (
    <DropdownButton {...rest} popup="menu">
      {(close) => (
        <div role="menu" class={menu.listClass}>
          <For each={menu.items}>
            {(item) => (
              <button
                type="button"
                role="menuitem"
                data-item={item.id}
                title={item.title}
                onClick={() => {
                  close();
                  item.run();
                }}
              >
                {item.label}
                <Show when={item.hint}>
                  <span class={menu.hintClass}>{item.hint}</span>
                </Show>
              </button>
            )}
          </For>
        </div>
      )}
    </DropdownButton>
  );
}
