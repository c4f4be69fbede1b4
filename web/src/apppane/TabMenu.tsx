import Pin from "lucide-solid/icons/pin";
import { For, type JSX, Show, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { AppIcon } from "../market/AppIcon";
import { useAppUpdates } from "../market/appUpdatesStore";
import { useFavorites } from "../market/favoritesStore";
import { type AppRecord, appIdOf, appNameOf } from "../miniapps/appRecord";
import type { InstalledPlugin } from "../services/daemon/extTypes";
import { onEnterOrSpace } from "../ui/keys";
import { menuPosition, zoomOf } from "../ui/PopupMenu";
import { showToast } from "../ui/toast";
import { launcherRows } from "./launcherList";

// The one context menu of the app tabs and of the strip's empty area. The tab menu lists what can
// be done to one app; the blank menu is the launcher of apps that can be brought back.

export type MenuAction =
  | "tip"
  | "ai-settings"
  | "manage-access"
  | "refresh"
  | "preview-mobile"
  | "update-deps"
  | "update"
  | "open-in-browser"
  | "popout"
  | "reveal-source"
  | "background"
  | "hibernate"
  | "close"
  | "close-left"
  | "close-right"
  | "close-others"
  | "disable"
  | "uninstall";

export interface TabMenuFacts {
  app: AppRecord;
  tabs: AppRecord[];
  hasProviders: boolean;
  tipAvailable: boolean;
  accessManageAvailable: boolean;
  mobileAvailable: boolean;
  mobilePreviewActive: boolean;
  popoutAvailable: boolean;
  hasSource: boolean;
  updating: boolean;
}

export type MenuRequest =
  | ({ mode: "tab"; x: number; y: number } & TabMenuFacts)
  | { mode: "blank"; x: number; y: number; candidates: AppRecord[] };

const EXPANDED_TOP = 32;

export function TabMenu(props: {
  request: MenuRequest;
  onAction: (kind: MenuAction, app: AppRecord) => void;
  onPick: (id: string) => void;
  onClose: () => void;
}) {
  const favorites = useFavorites();
  const updates = useAppUpdates();
  let menu!: HTMLDivElement;
  const [placed, setPlaced] = createSignal<{ left: number; top: number } | undefined>();
  const [expanded, setExpanded] = createSignal(false);
  const [moreOpen, setMoreOpen] = createSignal(false);
  const [uninstallArmed, setUninstallArmed] = createSignal(false);

  const place = () => {
    const rect = menu.getBoundingClientRect();
    const zoom = zoomOf(menu);
    const at = expanded() ? { x: props.request.x, y: EXPANDED_TOP } : props.request;
    const pos = menuPosition(
      at,
      { width: rect.width, height: rect.height },
      { width: window.innerWidth, height: window.innerHeight },
      zoom,
    );
    setPlaced(expanded() ? { left: pos.left, top: EXPANDED_TOP / zoom } : pos);
  };
  onMount(() => {
    void favorites.syncFavorites().catch(() => undefined);
    place();
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && props.onClose();
    const onOutside = (e: Event) => !menu.contains(e.target as Node) && props.onClose();
    const onBlur = () => props.onClose();
    window.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onOutside, true);
    window.addEventListener("blur", onBlur);
    onCleanup(() => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onOutside, true);
      window.removeEventListener("blur", onBlur);
    });
  });

  const closeMore = () => {
    setMoreOpen(false);
    setUninstallArmed(false);
  };
  const act = (kind: MenuAction, app: AppRecord) => () => {
    props.onClose();
    props.onAction(kind, app);
  };

  const item = (
    label: JSX.Element,
    onClick: () => void,
    extra: { title?: string; class?: string; disabled?: boolean } = {},
  ) => (
    <button
      type="button"
      role="menuitem"
      class={`vask-tab-ctx-item ${extra.class ?? ""}${extra.disabled ? " vask-tab-ctx-item--disabled" : ""}`}
      title={extra.title}
      disabled={extra.disabled}
      onClick={onClick}
    >
      {label}
    </button>
  );

  const tabMenu = (request: Extract<MenuRequest, { mode: "tab" }>) => {
    const app = request.app;
    const id = appIdOf(app);
    const index = request.tabs.findIndex((t) => appIdOf(t) === id);
    const left = Math.max(0, index);
    const right = index < 0 ? 0 : request.tabs.length - index - 1;
    const others = request.tabs.filter((t) => appIdOf(t) !== id).length;
    const update = () => updates.marketplaceAppUpdateById(id);
    const status = app.status;
    return (
      <>
        <div class="vask-tab-ctx-header">{appNameOf(app)}</div>
        {item(
          favorites.isFavorite(id) ? "✓ 取消收藏" : "收藏应用",
          () => {
            props.onClose();
            favorites
              .setFavorite(id, !favorites.isFavorite(id))
              .catch((error: unknown) =>
                showToast(`Error: ${error instanceof Error ? error.message : String(error)}`, "error"),
              );
          },
          {},
        )}
        <Show when={request.tipAvailable}>
          {item("🎁 打赏作者", act("tip", app), {
            title: "给作者打赏积分，支持 TA 的创作",
            class: "vask-tab-ctx-item--tip",
          })}
          <div class="vask-tab-ctx-divider" role="separator" />
        </Show>
        <Show when={request.hasProviders}>{item("AI 设置", act("ai-settings", app))}</Show>
        <Show when={request.accessManageAvailable}>
          {item("🔒 应用权限管理", act("manage-access", app), {
            title: "管理该应用的公开/私有与授权用户（邀请、移除）",
          })}
        </Show>
        {item("刷新", act("refresh", app))}
        {item(request.mobilePreviewActive ? "✓ 切回 PC 版" : "预览移动端", act("preview-mobile", app), {
          disabled: !request.mobileAvailable,
          title: !request.mobileAvailable
            ? "此应用暂无移动版"
            : request.mobilePreviewActive
              ? "切回桌面（PC）版视图，移动预览保持后台不重载"
              : "在 390×844 手机框中预览该应用的移动版",
        })}
        {item("更新依赖", act("update-deps", app), {
          title: "重新安装该应用声明的 npm 依赖（依赖缺失导致应用报错时用）",
        })}
        <Show when={update()}>
          {(u) =>
            item(
              request.updating ? (
                "更新中..."
              ) : (
                <>
                  更新到 {u().latestVersion}
                  <span class="vask-tab-ctx-badge">1</span>
                </>
              ),
              act("update", app),
              { disabled: request.updating, title: `当前 ${u().localVersion}，新版 ${u().latestVersion}` },
            )
          }
        </Show>
        {item("在浏览器打开", act("open-in-browser", app), { title: "用系统浏览器直接打开该应用页面" })}
        <Show when={request.popoutAvailable}>
          {item("弹出为新窗口", act("popout", app), {
            title: "将该应用弹出为独立窗口（可拖到副屏；拖回主窗标签条即归位）",
          })}
        </Show>
        <Show when={request.hasSource}>
          {item("导航到源码", act("reveal-source", app), { title: "在文件管理器中打开该应用的本地源码目录" })}
        </Show>
        <Show when={status === "foreground"}>{item("后台运行", act("background", app))}</Show>
        <Show when={status !== "stopped"}>{item("休眠", act("hibernate", app))}</Show>
        <div class="vask-tab-ctx-divider" role="separator" />
        {item("关闭", act("close", app), { class: "vask-tab-ctx-item--danger" })}
        {item(`关闭左侧所有 (${left})`, act("close-left", app), { disabled: left === 0 })}
        {item(`关闭右侧所有 (${right})`, act("close-right", app), { disabled: right === 0 })}
        {item(`关闭其他应用 (${others})`, act("close-others", app), { disabled: others === 0 })}
        <div class="vask-tab-ctx-divider" role="separator" />
        <div class="vask-tab-ctx-more" onMouseEnter={() => setMoreOpen(true)} onMouseLeave={closeMore}>
          <button
            type="button"
            role="menuitem"
            class="vask-tab-ctx-item vask-tab-ctx-more-trigger"
            aria-haspopup="menu"
            aria-expanded={moreOpen()}
            onClick={() => (moreOpen() ? closeMore() : setMoreOpen(true))}
          >
            更多 <span aria-hidden="true">▶</span>
          </button>
          <Show when={moreOpen()}>
            <div class="vask-tab-ctx-submenu" role="menu">
              {item("禁用", act("disable", app), { class: "vask-tab-ctx-item--danger" })}
              {item(
                uninstallArmed() ? "确认卸载？（不可恢复）" : "卸载",
                () => (uninstallArmed() ? act("uninstall", app)() : setUninstallArmed(true)),
                { class: "vask-tab-ctx-item--danger", title: "彻底卸载该应用（删除安装目录与本地数据，不可恢复）" },
              )}
            </div>
          </Show>
        </div>
      </>
    );
  };

  const blankMenu = (request: Extract<MenuRequest, { mode: "blank" }>) => {
    const rows = () => launcherRows(request.candidates, expanded());
    const pick = (id: string) => {
      props.onClose();
      props.onPick(id);
    };
    return (
      <Show when={request.candidates.length > 0} fallback={<div class="vask-tab-ctx-empty">无可恢复的应用</div>}>
        <For each={rows().rows}>
          {(app) => {
            const id = appIdOf(app);
            const background = app.status === "background";
            return (
              <div
                role="button"
                tabIndex={0}
                class="vask-tab-ctx-item vask-launcher-row"
                data-plugin-id={id}
                title={`${id} · ${background ? "后台运行" : "休眠"}`}
                onClick={() => pick(id)}
                onKeyDown={onEnterOrSpace(() => pick(id))}
              >
                <button
                  type="button"
                  class="vask-launcher-pin"
                  classList={{ "is-favorite": favorites.isFavorite(id) }}
                  title={favorites.isFavorite(id) ? "取消收藏" : "收藏置顶"}
                  aria-label={favorites.isFavorite(id) ? "取消收藏" : "收藏置顶"}
                  onClick={(e) => {
                    e.stopPropagation();
                    favorites.toggleFavorite(id);
                  }}
                >
                  <Pin size={14} fill={favorites.isFavorite(id) ? "currentColor" : "none"} />
                </button>
                <AppIcon plugin={app as InstalledPlugin} size={16} />
                <span class="vask-launcher-name">{appNameOf(app)}</span>
                <span aria-label={background ? "后台运行" : "休眠"}>{background ? "🌙" : "💤"}</span>
              </div>
            );
          }}
        </For>
        <Show when={rows().more > 0}>
          <button
            type="button"
            class="vask-tab-ctx-item vask-launcher-more"
            aria-expanded="false"
            onClick={() => {
              setExpanded(true);
              queueMicrotask(place);
            }}
          >
            更多 ({rows().more})
          </button>
        </Show>
      </Show>
    );
  };

  return (
    <Portal mount={document.body}>
      <Show when={expanded()}>
        <div class="vask-tab-ctx-backdrop" onClick={() => props.onClose()} />
      </Show>
      <div
        ref={menu}
        role="menu"
        class="vask-tab-ctx-menu"
        classList={{ "vask-tab-ctx-menu--expanded": expanded() }}
        style={{
          visibility: placed() ? "visible" : "hidden",
          left: `${placed()?.left ?? 0}px`,
          top: `${placed()?.top ?? 0}px`,
        }}
        onContextMenu={(e) => e.preventDefault()}
        onClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => e.stopPropagation()}
      >
        {props.request.mode === "tab"
          ? tabMenu(props.request as Extract<MenuRequest, { mode: "tab" }>)
          : blankMenu(props.request as Extract<MenuRequest, { mode: "blank" }>)}
      </div>
    </Portal>
  );
}
