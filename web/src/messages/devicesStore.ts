import { createSignal } from "solid-js";
import { isFriendServiceError } from "../services/friends/serviceError";
import type { Clock } from "../shared/clock";
import { canonicalJson } from "../services/friends/canonicalJson";
import type { FriendEntry } from "./deviceTextStore";
import type { FriendsPageKey } from "./friendsPageTexts";
import { type FriendPorts, guarded } from "./friendPorts";
import {
  type ManualCurrent,
  type ManualGrant,
  POLL_EVERY_MS,
  RESULT_GRACE_MS,
  checkPastedCard,
  deviceErrorKey,
  grantRevision,
  isVerificationUrl,
} from "./manualGrant";

// The own-devices tab: this account's registered devices, and the manual panel that sets up user
// verification and grants a friend's device text access, each step confirmed on the daemon's page.

export interface OwnDevice {
  name?: string;
  bundle?: { deviceId?: string; keyId?: string; realm?: string };
  revokedAt?: string | null;
  createdAt?: string;
}

export interface DevicesDeps {
  friends: FriendPorts;
  clock: Clock;
  /** The default browser. */
  openUrl(url: string): Promise<unknown>;
  copyText(text: string): Promise<unknown>;
  locale(): "zh-CN" | "en";
}

export function createDevicesStore(deps: DevicesDeps) {
  const [devices, setDevices] = createSignal<OwnDevice[]>([]);
  const [loading, setLoading] = createSignal(false);
  const [errorKey, setErrorKey] = createSignal<FriendsPageKey | null>(null);
  const [busy, setBusy] = createSignal(false);
  let tabGeneration = 0;
  const runTab = guarded(deps.friends.owner, () => tabGeneration);

  async function load(): Promise<void> {
    setLoading(true);
    const result = await runTab(() => deps.friends.command<{ items?: OwnDevice[] }>("devices.list", {}));
    if (!result.current) return;
    setLoading(false);
    if (result.error !== undefined) {
      setDevices([]);
      setErrorKey(deviceErrorKey(result.error) as FriendsPageKey);
      return;
    }
    setErrorKey(null);
    setDevices(result.value?.items ?? []);
  }

  async function act(operation: string, params: Record<string, unknown>): Promise<void> {
    if (busy()) return;
    setBusy(true);
    const result = await runTab(() => deps.friends.command(operation, params));
    setBusy(false);
    if (!result.current) return;
    if (result.error !== undefined) {
      setErrorKey(deviceErrorKey(result.error) as FriendsPageKey);
      return;
    }
    await load();
  }

  // The manual panel.
  const [panelOpen, setPanelOpen] = createSignal(false);
  const [current, setCurrent] = createSignal<ManualCurrent | null>(null);
  const [friendList, setFriendList] = createSignal<FriendEntry[]>([]);
  const [friendsCursor, setFriendsCursor] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<FriendsPageKey | null>(null);
  const [copied, setCopied] = createSignal<FriendsPageKey | null>(null);
  const [starting, setStarting] = createSignal(false);
  let panelGeneration = 0;
  let poll: unknown;
  const runPanel = guarded(deps.friends.owner, () => panelGeneration);
  const failureKey = (error: unknown): FriendsPageKey =>
    isFriendServiceError(error) ? (deviceErrorKey(error) as FriendsPageKey) : "verificationResultUnknown";

  async function loadPanel(): Promise<void> {
    const [state, list] = await Promise.all([
      runPanel(() => deps.friends.manual<ManualCurrent>("current")),
      runPanel(() =>
        deps.friends.command<{ items?: FriendEntry[]; nextCursor?: string | null }>("list", { limit: 100 }),
      ),
    ]);
    if (!state.current || !list.current) return;
    if (state.error !== undefined || list.error !== undefined) {
      setNotice(failureKey(state.error ?? list.error));
      return;
    }
    setCurrent(state.value ?? null);
    setFriendList(list.value?.items ?? []);
    setFriendsCursor(list.value?.nextCursor ?? null);
  }

  async function moreFriends(): Promise<void> {
    const cursor = friendsCursor();
    if (!cursor) return;
    const list = await runPanel(() =>
      deps.friends.command<{ items?: FriendEntry[]; nextCursor?: string | null }>("list", { limit: 100, cursor }),
    );
    if (!list.current) return;
    if (list.error !== undefined) return void setNotice(failureKey(list.error));
    setFriendList((old) => [...old, ...(list.value?.items ?? [])]);
    setFriendsCursor(list.value?.nextCursor ?? null);
  }

  function togglePanel(): void {
    const next = !panelOpen();
    setPanelOpen(next);
    if (next) void loadPanel();
  }

  async function copyCard(): Promise<void> {
    const bundle = current()?.bundle;
    try {
      if (!bundle) throw new Error("no card");
      await deps.copyText(canonicalJson(bundle));
      setCopied("copied");
    } catch {
      setCopied("error");
    }
  }

  function stopPolling(): void {
    if (poll !== undefined) deps.clock.clearInterval(poll);
    poll = undefined;
  }

  async function begin(kind: "human.register" | "human.grant", friendId = "", pasted = ""): Promise<void> {
    if (starting()) return;
    setStarting(true);
    setNotice(null);
    try {
      await beginChecked(kind, friendId, pasted);
    } finally {
      setStarting(false);
    }
  }

  async function beginChecked(kind: "human.register" | "human.grant", friendId: string, pasted: string) {
    let peer = null;
    let revision = 0;
    if (kind === "human.grant") {
      const card = await checkPastedCard(pasted, {
        friendId,
        listedFriendIds: friendList().map((f) => f.userId),
        realm: current()?.bundle?.realm,
      });
      if (!card) return void setNotice("invalidDeviceCard");
      peer = card;
      revision = grantRevision(current()?.grants?.items ?? [], card);
    }
    const started = await runPanel(async () => {
      const answer = await deps.friends.manual<{ id: string; url: string; expiresAt: string }>("begin", {
        kind,
        peer,
        revision,
        locale: deps.locale(),
      });
      if (!isVerificationUrl(answer?.url)) throw new Error("refused verification page");
      await deps.openUrl(answer.url);
      return answer;
    });
    if (!started.current) return;
    if (started.error !== undefined) return void setNotice(failureKey(started.error));
    const { id, expiresAt } = started.value!;
    const deadline = Date.parse(expiresAt) + RESULT_GRACE_MS;
    setNotice("verificationWaiting");
    stopPolling();
    const generation = panelGeneration;
    poll = deps.clock.setInterval(() => {
      void (async () => {
        const status = await runPanel(() => deps.friends.manual<{ state?: string }>(`status/${id}`));
        if (!status.current || generation !== panelGeneration || poll === undefined) return;
        if (status.error !== undefined) {
          stopPolling();
          return void setNotice("verificationResultUnknown");
        }
        const state = status.value?.state;
        if (state === "completed") {
          stopPolling();
          await loadPanel();
          setNotice("verificationDone");
        } else if (state === "failed" || state === "expired" || deps.clock.now() > deadline) {
          stopPolling();
          await loadPanel();
          setNotice("verificationResultUnknown");
        }
      })();
    }, POLL_EVERY_MS);
  }

  async function revokeGrant(grant: ManualGrant): Promise<void> {
    const result = await runPanel(() => deps.friends.manual("revoke", { id: grant.id, revision: grant.revision }));
    if (!result.current) return;
    if (result.error !== undefined) setNotice("verificationResultUnknown");
    await loadPanel();
  }

  /** Another account: the tab reloads; the panel resets and closes. */
  function reset(): Promise<void> {
    tabGeneration += 1;
    panelGeneration += 1;
    stopPolling();
    setDevices([]);
    setErrorKey(null);
    setBusy(false);
    setPanelOpen(false);
    setCurrent(null);
    setFriendList([]);
    setFriendsCursor(null);
    setNotice(null);
    setCopied(null);
    return load();
  }

  return {
    devices,
    loading,
    errorKey,
    busy,
    load,
    register: () => act("devices.register", {}),
    revoke: (deviceId: string) => act("devices.revoke", { device: deviceId }),
    panelOpen,
    current,
    friendList,
    hasMoreFriends: () => friendsCursor() !== null,
    notice,
    copied,
    starting,
    togglePanel,
    loadPanel,
    moreFriends,
    copyCard,
    setUpVerification: () => begin("human.register"),
    grant: (friendId: string, pasted: string) => begin("human.grant", friendId, pasted),
    revokeGrant,
    stop: stopPolling,
    reset,
  };
}

export type DevicesStore = ReturnType<typeof createDevicesStore>;
