import { For, type JSX, Match, Show, Switch, createSignal } from "solid-js";
import { AppIcon } from "../market/AppIcon";
import { type AppRecord, appIdOf, appNameOf } from "../miniapps/appRecord";
import type { InstalledPlugin, MarketEntry } from "../services/daemon/extTypes";
import { AppView } from "./AppView";
import { BuiltinPane, type FriendsPaneRequest } from "./BuiltinPane";
import type { AppPaneStore } from "./appPaneStore";
import { type PaneTab, isBuiltinId } from "./paneGroups";

// What the right pane shows for its active tab; with no tab, a home with popular and installed apps.

const INSTALLED_SHOWN = 10;

export function EmptyPaneHome(props: {
  popular: MarketEntry[];
  candidates: AppRecord[];
  isOpenable: (id: string) => boolean;
  open: (id: string) => void;
  openApps: () => void;
}) {
  const popular = () => props.popular;
  const [expanded, setExpanded] = createSignal(false);
  const installed = () => (expanded() ? props.candidates : props.candidates.slice(0, INSTALLED_SHOWN));
  return (
    <div class="vask-pane-home">
      <section class="vask-pane-home-section">
        <header>
          <h3>热门应用</h3>
          <button type="button" class="vask-pane-home-more" onClick={() => props.openApps()}>
            更多 ›
          </button>
        </header>
        <Show when={popular().length > 0} fallback={<p class="vask-pane-home-empty">应用市场暂无数据</p>}>
          <div class="vask-pane-home-grid">
            <For each={popular()}>
              {(entry) => (
                <button
                  type="button"
                  class="vask-pane-home-app"
                  data-plugin-id={entry.id}
                  title={entry.name}
                  onClick={() => (props.isOpenable(entry.id) ? props.open(entry.id) : props.openApps())}
                >
                  <AppIcon iconUrl={entry.iconUrl} />
                  <span>{entry.name}</span>
                </button>
              )}
            </For>
          </div>
        </Show>
      </section>
      <section class="vask-pane-home-section">
        <header>
          <h3>常用应用</h3>
        </header>
        <Show
          when={props.candidates.length > 0}
          fallback={
            <p class="vask-pane-home-empty">
              还没有安装应用，去
              <button type="button" class="vask-pane-home-link" onClick={() => props.openApps()}>
                应用市场
              </button>
              逛逛吧
            </p>
          }
        >
          <div class="vask-pane-home-grid">
            <For each={installed()}>
              {(app) => (
                <button
                  type="button"
                  class="vask-pane-home-app"
                  data-plugin-id={appIdOf(app)}
                  title={appNameOf(app)}
                  onClick={() => props.open(appIdOf(app))}
                >
                  <AppIcon plugin={app as InstalledPlugin} />
                  <span>{appNameOf(app)}</span>
                </button>
              )}
            </For>
          </div>
          <Show when={props.candidates.length > INSTALLED_SHOWN}>
            <button type="button" class="vask-pane-home-toggle" onClick={() => setExpanded(!expanded())}>
              {expanded() ? "收起" : "展开全部"}
            </button>
          </Show>
        </Show>
      </section>
    </div>
  );
}

export function PaneContent(props: {
  tabs: PaneTab[];
  activeTabId: string;
  pane: AppPaneStore;
  friendsRequest: FriendsPaneRequest;
  isMobileActive: (id: string) => boolean;
  loadSource: (id: string) => void;
  reportActiveTab: (id: string) => void;
  home: () => JSX.Element;
}) {
  const active = () => props.tabs.find((t) => t.id === props.activeTabId);
  const builtins = () => props.tabs.filter((t) => t.kind === "builtin");
  return (
    <div class="vask-pane-content">
      {/* Built-in panes stay mounted once opened; only the active one shows. */}
      <For each={builtins()}>
        {(tab) => (
          <div class="vask-pane-builtin" hidden={tab.id !== props.activeTabId}>
            <Show when={isBuiltinId(tab.builtinId) && tab.builtinId}>
              {(id) => <BuiltinPane id={id()} request={props.friendsRequest} />}
            </Show>
          </div>
        )}
      </For>
      <Switch>
        <Match when={!active()}>{props.home()}</Match>
        <Match when={active()?.kind === "blank"}>
          <div class="vask-pane-blank">
            <div class="vask-pane-blank-plus">+</div>
            <div>{active()!.title || "新应用"}</div>
            <p>空白应用标签，可用于演示未来扩展能力。</p>
          </div>
        </Match>
        <Match when={active()?.kind === "plugin" && active()!.pluginId}>
          {(id) => <AppTabContent id={id()} {...props} />}
        </Match>
      </Switch>
    </div>
  );
}

function AppTabContent(props: {
  id: string;
  pane: AppPaneStore;
  isMobileActive: (id: string) => boolean;
  loadSource: (id: string) => void;
  reportActiveTab: (id: string) => void;
}) {
  const update = () => props.pane.updates()[props.id];
  const app = () => props.pane.appFor(props.id);
  const name = () => (app() ? appNameOf(app()!) : props.id);
  return (
    <Switch
      fallback={
        <Show when={app()}>
          {(record) => (
            <AppView
              apps={[record()]}
              isMobileActive={props.isMobileActive}
              loadSource={props.loadSource}
              reportActiveTab={props.reportActiveTab}
              focusScope="owned"
            />
          )}
        </Show>
      }
    >
      <Match when={update()?.phase === "updating"}>
        <div class="vask-pane-updating" role="status">
          <span class="vask-spinner" aria-hidden="true" />
          正在更新 {name()}…
        </div>
      </Match>
      <Match when={update()?.phase === "error"}>
        <div class="vask-pane-update-error" role="alert">
          <p>{update()!.error}</p>
          <button type="button" onClick={() => void props.pane.updateInPlace(props.id)}>
            {update()!.installed ? "重新打开" : "重试更新"}
          </button>
        </div>
      </Match>
    </Switch>
  );
}
