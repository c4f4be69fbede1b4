import "./messages.css";
import { For, Show, createMemo, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { Avatar } from "../friends/Avatar";
import { friendText } from "../friends/friendTexts";
import type { PickRequest, PickResult } from "../miniapps/pickQueue";
import type { CloudSocial } from "./messagesDeps";

const NOTE_MAX = 200;

interface PickFriend {
  user_id: string;
  nickname?: string;
  remark?: string;
  vask_id?: string;
  avatar?: string;
  online?: boolean;
}

const label = (f: PickFriend) => f.remark || f.nickname || f.vask_id || f.user_id;

/** Filters by remark, nickname or public id, ignoring case. */
export function matchesFriend(f: PickFriend, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [f.remark, f.nickname, f.vask_id].some((v) => !!v && v.toLowerCase().includes(q));
}

/** A mini-app asks the user to choose friends and add a note; nothing is sent on cancel. */
export function FriendPicker(props: {
  request: PickRequest;
  cloud: CloudSocial;
  onDone: (r: PickResult | null) => void;
}) {
  const [friends, setFriends] = createSignal<PickFriend[]>([]);
  const [query, setQuery] = createSignal("");
  const [selected, setSelected] = createSignal<string[]>([]);
  const [note, setNote] = createSignal((props.request.note ?? "").slice(0, NOTE_MAX));
  let done = false;
  const finish = (result: PickResult | null) => {
    if (done) return;
    done = true;
    props.onDone(result);
  };
  onMount(async () => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") finish(null);
    };
    document.addEventListener("keydown", onKey);
    onCleanup(() => document.removeEventListener("keydown", onKey));
    let list: PickFriend[] = [];
    try {
      const answer = await props.cloud.getRelationships("friends", 0, 100);
      list = Array.isArray(answer?.items) ? answer.items : [];
    } catch {
      list = [];
    }
    setFriends(list);
    const presence = await Promise.all(
      list.map((f) =>
        props.cloud.getPresence(f.user_id).then(
          (p) => !!p?.visible,
          () => false,
        ),
      ),
    );
    setFriends(list.map((f, i) => ({ ...f, online: presence[i] })));
  });
  const shown = createMemo(() => friends().filter((f) => matchesFriend(f, query())));
  const toggle = (id: string) => setSelected((old) => (old.includes(id) ? old.filter((x) => x !== id) : [...old, id]));
  const byId = (id: string) => friends().find((f) => f.user_id === id);
  return (
    <Portal>
      <div class="vask-dialog-overlay msg-picker-overlay" onClick={(e) => e.target === e.currentTarget && finish(null)}>
        <div class="vask-dialog msg-picker" role="dialog" aria-label={friendText("friends.picker.title")}>
          <header class="msg-toolbar">
            <h3>{friendText("friends.picker.title")}</h3>
            <span class="msg-spacer" />
            <button type="button" class="msg-link" aria-label={friendText("common.close")} onClick={() => finish(null)}>
              ✕
            </button>
          </header>
          <p class="msg-note">{friendText("friends.picker.subtitle", { app: props.request.appName })}</p>
          <input
            type="search"
            placeholder={friendText("messages.friends.searchPlaceholder")}
            aria-label={friendText("messages.friends.searchPlaceholder")}
            value={query()}
            onInput={(e) => setQuery(e.currentTarget.value)}
          />
          <div class="msg-picker-chips">
            <For each={selected()}>
              {(id) => (
                <button type="button" class="msg-chip msg-chip--on" data-chip={id} onClick={() => toggle(id)}>
                  {byId(id) ? label(byId(id)!) : id} ✕
                </button>
              )}
            </For>
          </div>
          <Show when={friends().length > 0} fallback={<p class="msg-empty">{friendText("friends.picker.empty")}</p>}>
            <ul class="msg-list msg-picker-list">
              <For each={shown()}>
                {(f) => (
                  <li>
                    <button
                      type="button"
                      class="msg-row"
                      role="checkbox"
                      aria-checked={selected().includes(f.user_id)}
                      data-friend={f.user_id}
                      onClick={() => toggle(f.user_id)}
                    >
                      <Avatar url={f.avatar} name={label(f)} online={f.online} />
                      <span class="msg-row-title">{label(f)}</span>
                      <span class="msg-row-text">{f.vask_id}</span>
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <label class="msg-picker-note">
            {friendText("friends.picker.noteLabel")}
            <input maxLength={NOTE_MAX} value={note()} onInput={(e) => setNote(e.currentTarget.value)} />
          </label>
          <div class="vask-dialog-actions">
            <button type="button" class="vask-dialog-button" onClick={() => finish(null)}>
              {friendText("common.cancel")}
            </button>
            <button
              type="button"
              class="vask-dialog-button vask-dialog-button--primary"
              disabled={selected().length === 0}
              onClick={() => finish({ userIds: selected(), text: note().trim() })}
            >
              {friendText("friends.picker.confirm", { count: selected().length })}
            </button>
          </div>
        </div>
      </div>
    </Portal>
  );
}
