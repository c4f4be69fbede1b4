import "./messages.css";
import { Show, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { Avatar } from "../friends/Avatar";
import { t } from "../i18n";
import { AuthRequestError } from "../services/cloud/errors";
import { ConfirmDialog } from "../ui/dialogs";
import { showToast } from "../ui/toast";
import type { CloudSocial } from "./messagesDeps";
import { type Profile, type ProfileCache, shortId } from "./profileCache";
import { USER_CARD_HEIGHT, USER_CARD_WIDTH, placeUserCard } from "./userCardPlacement";

interface Relationship {
  is_friend?: boolean;
  is_following?: boolean;
  is_follower?: boolean;
}

export interface UserCardProps {
  userId: string;
  anchor: { x: number; y: number };
  cloud: CloudSocial;
  profiles: ProfileCache;
  onClose: () => void;
}

type Asking = "unfollow" | "block" | null;

/** The floating card of another user: profile, counts, follow and block. */
export function UserCard(props: UserCardProps) {
  const [profile, setProfile] = createSignal<Profile | null>(props.profiles.peek(props.userId) ?? null);
  const [relation, setRelation] = createSignal<Relationship | null>(null);
  const [failure, setFailure] = createSignal<"notFound" | "loadFailed" | null>(null);
  const [requested, setRequested] = createSignal(false);
  const [asking, setAsking] = createSignal<Asking>(null);
  const [menu, setMenu] = createSignal(false);
  let card: HTMLDivElement | undefined;
  const place = placeUserCard(props.anchor, { width: window.innerWidth, height: window.innerHeight });

  const load = async (fresh = false) => {
    try {
      const [p, r] = await Promise.all([
        props.profiles.get(props.userId, fresh),
        props.cloud.getRelationship(props.userId) as Promise<Relationship>,
      ]);
      setProfile(p);
      setRelation(r);
      setFailure(null);
    } catch (error) {
      setFailure(error instanceof AuthRequestError && error.status === 404 ? "notFound" : "loadFailed");
    }
  };
  onMount(() => {
    void load();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !asking()) props.onClose();
    };
    const onPress = (e: PointerEvent) => {
      if (!asking() && card && !card.contains(e.target as Node)) props.onClose();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPress, true);
    onCleanup(() => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPress, true);
    });
  });

  const name = () => profile()?.nickname || shortId(props.userId);
  const followLabel = () => {
    if (requested()) return t("userCard.requested");
    const r = relation();
    if (r?.is_following) return t("userCard.following");
    return t(r?.is_follower ? "userCard.followBack" : "userCard.follow");
  };
  const follow = async () => {
    try {
      const answer = await props.cloud.follow(props.userId);
      if (answer?.requested) setRequested(true);
      else await load(true);
    } catch {
      showToast(t("userCard.followFailed"), "error");
    }
  };
  const unfollow = async () => {
    try {
      await props.cloud.unfollow(props.userId);
      await load(true);
    } catch {
      showToast(t("userCard.followFailed"), "error");
    }
  };
  const block = async () => {
    try {
      await props.cloud.blockUser(props.userId);
      showToast(t("userCard.blocked"), "success");
      props.onClose();
    } catch {
      showToast(t("userCard.followFailed"), "error");
    }
  };
  const removeFollower = async () => {
    try {
      await props.cloud.removeFollower(props.userId);
      await load(true);
    } catch {
      showToast(t("userCard.followFailed"), "error");
    }
  };

  return (
    <Portal>
      <div
        ref={card}
        class="msg-user-card"
        role="dialog"
        aria-label={name()}
        data-user={props.userId}
        style={{
          left: `${place.left}px`,
          top: `${place.top}px`,
          width: `${USER_CARD_WIDTH}px`,
          height: `${USER_CARD_HEIGHT}px`,
        }}
      >
        <Show
          when={!failure()}
          fallback={
            <p class="msg-empty">{t(failure() === "notFound" ? "userCard.notFound" : "userCard.loadFailed")}</p>
          }
        >
          <Show when={profile()} fallback={<p class="msg-empty">{t("userCard.loading")}</p>}>
            {(p) => (
              <>
                <div class="msg-user-card-head">
                  <Avatar url={p().avatar} name={p().nickname || props.userId} size={44} />
                  <div>
                    <div class="msg-row-title">{name()}</div>
                    <div class="msg-note">{p().vask_id}</div>
                    <div class="msg-note">{props.userId}</div>
                  </div>
                  <span class="msg-spacer" />
                  <button
                    type="button"
                    class="msg-link"
                    aria-label={t("userCard.more")}
                    aria-expanded={menu()}
                    onClick={() => setMenu(!menu())}
                  >
                    ⋯
                  </button>
                </div>
                <Show when={menu()}>
                  <div role="menu" class="msg-user-card-menu">
                    <Show when={relation()?.is_follower}>
                      <button type="button" role="menuitem" onClick={() => (setMenu(false), void removeFollower())}>
                        {t("userCard.removeFollower")}
                      </button>
                    </Show>
                    <button type="button" role="menuitem" onClick={() => (setMenu(false), setAsking("block"))}>
                      {t("userCard.block")}
                    </button>
                  </div>
                </Show>
                <div class="msg-user-card-counts">
                  <span>
                    {t("userCard.follows")} {p().following_count ?? 0}
                  </span>
                  <span>
                    {t("userCard.followers")} {p().follower_count ?? 0}
                  </span>
                </div>
                <div class="msg-user-card-actions">
                  <Show
                    when={relation()?.is_friend}
                    fallback={
                      <button
                        type="button"
                        class="msg-button msg-button--primary"
                        disabled={requested()}
                        onClick={() => (relation()?.is_following ? setAsking("unfollow") : void follow())}
                      >
                        {followLabel()}
                      </button>
                    }
                  >
                    <button
                      type="button"
                      class="msg-button msg-button--primary"
                      onClick={() => {
                        window.dispatchEvent(
                          new CustomEvent("vask:open-messages", { detail: { peerId: props.userId } }),
                        );
                        props.onClose();
                      }}
                    >
                      {t("userCard.sendCard")}
                    </button>
                    <button type="button" class="msg-button" disabled title={t("userCard.appInitiated")}>
                      {t("userCard.inviteRoom")}
                    </button>
                  </Show>
                </div>
              </>
            )}
          </Show>
        </Show>
      </div>
      <Show when={asking() === "unfollow"}>
        <ConfirmDialog
          title={t("userCard.following")}
          message={t("userCard.unfollowConfirm")}
          onConfirm={() => void unfollow()}
          onClose={() => setAsking(null)}
        />
      </Show>
      <Show when={asking() === "block"}>
        <ConfirmDialog
          title={t("userCard.block")}
          message={t("userCard.blockConfirm")}
          onConfirm={() => void block()}
          onClose={() => setAsking(null)}
        />
      </Show>
    </Portal>
  );
}

/** A user's name that opens their card below itself. */
export function UserNameLink(props: { userId: string; cloud: CloudSocial; profiles: ProfileCache }) {
  const [open, setOpen] = createSignal<{ x: number; y: number } | null>(null);
  const [version, bump] = createSignal(0);
  onCleanup(props.profiles.onChange(() => bump((n) => n + 1)));
  const label = () => (version(), props.profiles.peek(props.userId)?.nickname || shortId(props.userId));
  return (
    <>
      <button
        type="button"
        class="msg-link"
        title={props.userId}
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setOpen({ x: box.left, y: box.bottom });
        }}
      >
        {label()}
      </button>
      <Show when={open()}>
        {(anchor) => (
          <UserCard
            userId={props.userId}
            anchor={anchor()}
            cloud={props.cloud}
            profiles={props.profiles}
            onClose={() => setOpen(null)}
          />
        )}
      </Show>
    </>
  );
}
