import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { AppIcon } from "../market/AppIcon";
import { useAppUpdates } from "../market/appUpdatesStore";
import { type AppRecord, appNameOf } from "../miniapps/appRecord";
import type { InstalledPlugin } from "../services/daemon/extTypes";
import type { PaneTab } from "./paneGroups";
import { nextCompactMode, splitOverflow } from "./stripOverflow";
import type { DragState } from "../popout/tabDragController";

// The right pane's tab strip: tabs in the group's order, shrinking to icon slots with an overflow
// menu on a narrow pane, reordered by dragging a tab along the strip.

export const DRAG_THRESHOLD = 5;

export interface StripTab {
  tab: PaneTab;
  label: string;
  app: AppRecord | undefined;
  isPrivate: boolean;
  lockTitle?: string;
  updating: boolean;
}

/** Where a dragged tab would land: before the first other tab whose middle lies right of x. */
export function insertionPoint(
  others: Array<{ index: number; left: number; right: number }>,
  x: number,
  strip: { left: number; width: number },
): { index: number; indicator: number } {
  const next = others.find((r) => (r.left + r.right) / 2 > x);
  if (next) return { index: next.index, indicator: Math.max(8, next.left - strip.left - 2) };
  const last = others[others.length - 1];
  return {
    index: last ? last.index + 1 : 0,
    indicator: last ? Math.min(strip.width - 8, last.right - strip.left + 2) : 8,
  };
}

export function PaneTabStrip(props: {
  tabs: StripTab[];
  activeTabId: string;
  /** Whether app tabs may be dragged here; when pop-outs exist their drag controller takes them. */
  appTabsDraggable: boolean;
  paneElement: () => HTMLElement | undefined;
  onActivate: (id: string) => void;
  onClose: (id: string) => void;
  onMove: (id: string, index: number) => void;
  onTabMenu: (tab: StripTab, x: number, y: number) => void;
  onBlankMenu: (x: number, y: number) => void;
  onOtherContextMenu: () => void;
  /** The pop-out drag controller, which takes app tabs when pop-out windows exist. */
  popoutDrag?: {
    start(tab: { id: string; title: string }, e: PointerEvent, el: HTMLElement): void;
    consumeClickSuppression(): boolean;
    state: DragState;
    dockTarget: boolean;
  };
}) {
  const updates = useAppUpdates();
  let strip!: HTMLDivElement;
  let overflowButton: HTMLButtonElement | undefined;
  const [width, setWidth] = createSignal(0);
  const [compact, setCompact] = createSignal(false);
  const [overflowOpen, setOverflowOpen] = createSignal(false);
  const [indicator, setIndicator] = createSignal<number | undefined>();
  const [dragging, setDragging] = createSignal<string | undefined>();
  const [ghost, setGhost] = createSignal<{ x: number; y: number; label: string } | undefined>();
  let suppressClick = false;

  const measure = () => {
    const w = strip.getBoundingClientRect().width;
    setWidth(w);
    setCompact((was) => nextCompactMode(was, w, props.tabs.length));
  };
  onMount(() => {
    const observer = new ResizeObserver(measure);
    observer.observe(strip);
    measure();
    const closeOnOutside = (e: Event) => {
      const target = e.target as Node | null;
      if (!overflowOpen() || !target) return;
      if (overflowButton?.contains(target) || document.querySelector(".vask-pane-tabs-overflow-menu")?.contains(target))
        return;
      setOverflowOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setOverflowOpen(false);
    const onBlur = () => setOverflowOpen(false);
    document.addEventListener("pointerdown", closeOnOutside, true);
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    onCleanup(() => {
      observer.disconnect();
      document.removeEventListener("pointerdown", closeOnOutside, true);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
    });
  });

  const layout = () => {
    if (!compact()) return { shown: props.tabs, hidden: [] as StripTab[] };
    const split = splitOverflow(
      props.tabs.map((t) => ({ ...t, id: t.tab.id })),
      props.activeTabId,
      width(),
    );
    return { shown: split.shown, hidden: split.hidden };
  };

  const startDrag = (e: PointerEvent, item: StripTab) => {
    if (e.button !== 0) return;
    if (item.tab.kind === "plugin" && !props.appTabsDraggable) {
      props.popoutDrag?.start({ id: item.tab.id, title: item.label }, e, e.currentTarget as HTMLElement);
      return;
    }
    const start = { x: e.clientX, y: e.clientY };
    let started = false;
    const target = () => {
      const others = [...strip.querySelectorAll<HTMLElement>(".vask-pane-tab")]
        .filter((el) => el.dataset.tabId !== item.tab.id)
        .map((el) => {
          const r = el.getBoundingClientRect();
          const index = props.tabs.findIndex((t) => t.tab.id === el.dataset.tabId);
          return { index, left: r.left, right: r.right };
        });
      const s = strip.getBoundingClientRect();
      return { others, s };
    };
    const inside = (x: number, y: number) => {
      const r = props.paneElement()?.getBoundingClientRect();
      return !!r && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    };
    const move = (ev: PointerEvent) => {
      if (!started && Math.hypot(ev.clientX - start.x, ev.clientY - start.y) < DRAG_THRESHOLD) return;
      started = true;
      setDragging(item.tab.id);
      setGhost({ x: ev.clientX + 12, y: ev.clientY + 12, label: item.label });
      if (inside(ev.clientX, ev.clientY)) {
        const { others, s } = target();
        setIndicator(insertionPoint(others, ev.clientX, { left: s.left, width: s.width }).indicator);
      } else setIndicator(undefined);
    };
    const end = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      if (started) {
        suppressClick = true;
        setTimeout(() => (suppressClick = false), 0);
        if (ev.type === "pointerup" && inside(ev.clientX, ev.clientY)) {
          const { others, s } = target();
          props.onMove(item.tab.id, insertionPoint(others, ev.clientX, { left: s.left, width: s.width }).index);
        }
      }
      setDragging(undefined);
      setGhost(undefined);
      setIndicator(undefined);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  const tabIcon = (item: StripTab) => (
    <span class="vask-pane-tab-icon">
      <Show when={item.app}>{(app) => <AppIcon plugin={app() as InstalledPlugin} size={18} />}</Show>
      <Show when={item.isPrivate}>
        <span class="vask-pane-tab-lock" aria-label="私有应用" title={item.lockTitle}>
          🔒
        </span>
      </Show>
    </span>
  );

  return (
    <div
      ref={strip}
      role="tablist"
      aria-label="右侧面板标签"
      data-pane-side="right"
      class="vask-pane-tabs"
      classList={{
        "vask-pane-tabs--drop-target": indicator() !== undefined,
        "vask-pane-tabs--dock-target": !!props.popoutDrag?.dockTarget,
        "vask-pane-tabs--compact": compact(),
      }}
      onContextMenu={(e) => {
        if ((e.target as HTMLElement).closest(".vask-pane-tab")) return;
        e.preventDefault();
        props.onBlankMenu(e.clientX, e.clientY);
      }}
    >
      <For each={layout().shown}>
        {(item) => {
          const update = () => (item.app ? updates.marketplaceAppUpdateById(item.tab.pluginId ?? "") : undefined);
          return (
            <div
              role="tab"
              class="vask-pane-tab"
              classList={{
                active: item.tab.id === props.activeTabId,
                "vask-pane-tab--plugin": item.tab.kind === "plugin",
                "vask-pane-tab--private": item.isPrivate,
                "vask-pane-tab--closable": true,
                "vask-pane-tab--dragging":
                  dragging() === item.tab.id || props.popoutDrag?.state.draggingTabId === item.tab.id,
              }}
              aria-selected={item.tab.id === props.activeTabId}
              aria-busy={item.updating || undefined}
              title={item.label}
              data-tab-id={item.tab.id}
              onPointerDown={(e) => startDrag(e, item)}
              onClick={() => {
                if (props.popoutDrag?.consumeClickSuppression() || suppressClick) return;
                props.onActivate(item.tab.id);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                if (item.tab.kind === "plugin" && item.app) props.onTabMenu(item, e.clientX, e.clientY);
                else props.onOtherContextMenu();
              }}
            >
              {tabIcon(item)}
              <span class="vask-pane-tab-label">{item.label}</span>
              <Show when={item.updating}>
                <span class="vask-spinner" aria-hidden="true" />
              </Show>
              <Show when={update()}>
                <span
                  class="vask-pane-tab-update-dot"
                  title="有可用更新，右键菜单可更新到新版本"
                  aria-label={`${item.label} 有可用更新`}
                />
              </Show>
              <button
                type="button"
                class="vask-pane-tab-close"
                title={`关闭 ${item.label}`}
                aria-label={`关闭 ${item.label}`}
                onPointerDown={(e) => e.stopPropagation()}
                onClick={(e) => {
                  e.stopPropagation();
                  props.onClose(item.tab.id);
                }}
              >
                ×
              </button>
            </div>
          );
        }}
      </For>
      <Show when={layout().hidden.length > 0}>
        <button
          ref={overflowButton}
          type="button"
          class="vask-pane-tabs-overflow"
          aria-haspopup="menu"
          aria-expanded={overflowOpen()}
          title={`还有 ${layout().hidden.length} 个标签页未显示`}
          aria-label={`展开未显示的标签页列表（${layout().hidden.length} 个）`}
          onClick={() => setOverflowOpen(!overflowOpen())}
        >
          <span class="vask-pane-tabs-overflow-count">{layout().hidden.length}</span>
        </button>
        <Show when={overflowOpen() && overflowButton}>
          {(button) => {
            const r = button().getBoundingClientRect();
            return (
              <Portal mount={document.body}>
                <div
                  role="menu"
                  aria-label="未显示的标签页"
                  class="vask-pane-tabs-overflow-menu"
                  style={{ left: `${r.left}px`, top: `${r.bottom + 4}px` }}
                >
                  <For each={layout().hidden}>
                    {(item) => (
                      <button
                        type="button"
                        role="menuitem"
                        classList={{ active: item.tab.id === props.activeTabId }}
                        data-tab-id={item.tab.id}
                        onClick={() => {
                          props.onActivate(item.tab.id);
                          setOverflowOpen(false);
                        }}
                      >
                        {tabIcon(item)}
                        <span>{item.label}</span>
                      </button>
                    )}
                  </For>
                </div>
              </Portal>
            );
          }}
        </Show>
      </Show>
      <Show when={indicator() !== undefined}>
        <div class="vask-pane-drop-indicator" style={{ left: `${indicator()}px` }} />
      </Show>
      <Show when={props.popoutDrag?.state.ghost}>
        {(g) => (
          <div
            class="vask-pane-drag-preview"
            style={{ position: "fixed", left: `${g().left}px`, top: `${g().top}px`, width: `${g().width}px` }}
          >
            {props.tabs.find((t) => t.tab.id === props.popoutDrag?.state.draggingTabId)?.label}
          </div>
        )}
      </Show>
      <Show when={ghost()}>
        {(g) => (
          <Portal mount={document.body}>
            <div class="vask-pane-drag-preview" style={{ left: `${g().x}px`, top: `${g().y}px` }}>
              {g().label}
            </div>
          </Portal>
        )}
      </Show>
    </div>
  );
}

export const stripLabel = (tab: PaneTab, app: AppRecord | undefined, builtinTitle: (id: string) => string) =>
  tab.kind === "plugin" && app
    ? appNameOf(app)
    : tab.kind === "builtin" && tab.builtinId
      ? builtinTitle(tab.builtinId)
      : tab.title;
