import { Match, Show, Switch, createEffect, createSignal, on, onCleanup, onMount } from "solid-js";
import { language } from "../../i18n";
import { friendText, friendTextOf } from "../friendTexts";
import { systemClock } from "../../shared/clock";
import { useSidebarStores } from "../../shell/sidebar/SidebarStoresProvider";
import type { FriendsWorkspaceProps } from "../FriendsPane";
import { FileComposerProvider, FriendFilesProvider } from "../friendFiles";
import { attachmentsOn } from "../workspace/checks";
import { FriendsWorkspaceProvider } from "../workspace/friendsWorkspaceStore";
import { GIB, type OwnDevice, TEN_GIB } from "../workspace/types";
import { AddFriendDialog } from "./AddFriendDialog";
import { ConversationView } from "./ConversationView";
import { OwnPane } from "./OwnPane";
import { RenameDeviceDialog } from "./RenameDeviceDialog";
import { ShareDeviceDialog } from "./ShareDeviceDialog";
import { WorkspaceSidebar } from "./WorkspaceSidebar";
import { bindFileInput, pageWorkspace, peerCommand, workspaceOwner } from "./pageFriendsWorkspace";
import type { NameBook } from "./titles";
import "./friendsWorkspace.css";

type Dialog = { kind: "add" } | { kind: "rename"; device: OwnDevice } | { kind: "share"; device: OwnDevice } | null;

/** The friends workspace: the conversation list beside one conversation or the user's own pane. */
export default function FriendsWorkspace(props: FriendsWorkspaceProps) {
  const { store, share, policy, files } = pageWorkspace;
  const feed = useSidebarStores().friendChanges;
  const [dialog, setDialog] = createSignal<Dialog>(null);
  const [now, setNow] = createSignal(systemClock.now());

  const book = (): NameBook => ({
    me: store.me(),
    friends: store.friends(),
    names: store.names(),
    ownDevices: store.ownDevices(),
    deviceLists: store.deviceLists(),
    viewAs: store.state().viewAs,
  });
  const shareRequest = () => {
    const prepare = store.prepare();
    return {
      locale: language() === "zh" ? ("zh-CN" as const) : ("en" as const),
      ...(attachmentsOn(prepare) ? { maxFileBytes: prepare?.maxAttachmentBytes === TEN_GIB ? TEN_GIB : GIB } : {}),
    };
  };
  const openShare = (device?: OwnDevice) => {
    const target = device ?? store.ownDevices().find((d) => d.canShare && !d.revoked);
    if (!target) return;
    store.showMe(true);
    store.setNotice("");
    setDialog({ kind: "share", device: target });
  };
  const openDialog = (next: Dialog) => {
    store.setNotice("");
    setDialog(next);
  };

  createEffect(
    on(
      () => props.action,
      (action) => {
        if (action.peerId) store.openFriend(action.peerId);
      },
    ),
  );

  onMount(() => {
    void store.open();
    // The identity may arrive after the pane opened, or change while it is open: the new owner's
    // workspace is opened as the first one was.
    const stopOwner = workspaceOwner.onChange(() => {
      if (workspaceOwner.owner()) void store.open();
    });
    const stopFeed = feed.subscribe({
      onChange: () => {
        void store.refreshList();
        void policy.load();
      },
    });
    const onFocus = () => {
      setNow(systemClock.now());
      void store.refreshList();
      store.askDirectLink();
    };
    window.addEventListener("focus", onFocus);
    onCleanup(() => {
      stopOwner();
      stopFeed();
      window.removeEventListener("focus", onFocus);
      store.close();
    });
  });

  return (
    <FriendsWorkspaceProvider value={store}>
      <FriendFilesProvider value={files}>
        <FileComposerProvider value={store.files!}>
          <div class="friends-workspace" data-detail={store.state().detail ? "" : undefined}>
            <WorkspaceSidebar
              store={store}
              book={book()}
              now={() => new Date(now())}
              onAdd={() => openDialog({ kind: "add" })}
            />
            <div class="friends-detail">
              <Show when={store.error() && !dialog()}>
                <p class="friends-error" role="alert">
                  {friendTextOf(store.error())}
                </p>
              </Show>
              <Switch
                fallback={
                  <p class="friends-empty">
                    {store.loading() ? friendText("friends.loading") : friendText("friends.empty")}
                  </p>
                }
              >
                <Match when={store.state().me}>
                  <OwnPane
                    store={store}
                    book={book()}
                    policy={policy}
                    now={now}
                    onRename={(device) => openDialog({ kind: "rename", device })}
                    onShare={(device) => openShare(device)}
                  />
                </Match>
                <Match when={store.state().selected}>
                  <ConversationView
                    store={store}
                    book={book()}
                    onShare={() => openShare()}
                    runPeerCommand={peerCommand}
                    bindFileInput={bindFileInput}
                  />
                </Match>
              </Switch>
            </div>
            <Switch>
              <Match when={dialog()?.kind === "add"}>
                <AddFriendDialog store={store} onClose={() => setDialog(null)} />
              </Match>
              <Match when={dialog()?.kind === "rename" && dialog()}>
                {(d) => (
                  <RenameDeviceDialog
                    store={store}
                    device={(d() as { device: OwnDevice }).device}
                    onClose={() => setDialog(null)}
                  />
                )}
              </Match>
              <Match when={dialog()?.kind === "share" && dialog()}>
                {(d) => (
                  <ShareDeviceDialog
                    store={store}
                    device={(d() as { device: OwnDevice }).device}
                    verification={share}
                    request={shareRequest}
                    now={now}
                    onClose={() => setDialog(null)}
                  />
                )}
              </Match>
            </Switch>
          </div>
        </FileComposerProvider>
      </FriendFilesProvider>
    </FriendsWorkspaceProvider>
  );
}
