import { type JSX, Show, createResource, createSignal } from "solid-js";
import { showToast } from "../ui/toast";
import { formatDate } from "./formatDate";
import { type FriendsPageKey, FRIENDS_PAGE_TEXTS, pageText } from "./friendsPageTexts";
import { isMainlandMobile } from "../services/friends/scalars";
import { type Invitation, invitationLink, invitationState } from "./invitations";
import type { MessagesDeps } from "./messagesDeps";
import { type Page, PagedRows, createPagedList } from "./PagedList";
import { RequestsSection } from "./RequestsSection";

const TOKEN_MAX = 100;

async function qrImage(link: string): Promise<string> {
  const { toDataURL } = await import("qrcode");
  return toDataURL(link, { width: 160, margin: 1 });
}

/** Adding friends: by phone or invite link, the requests, this account's invitation and histories. */
export function AddTab(props: { deps: MessagesDeps }) {
  const friends = props.deps.friends;
  const now = () => props.deps.clock.now();
  const [token, setToken] = createSignal("");
  const [claiming, setClaiming] = createSignal(false);
  const [invite, setInvite] = createSignal<Invitation | null>(null);
  const [copied, setCopied] = createSignal(false);
  const [qr] = createResource(
    () => invite()?.token,
    (t) => qrImage(invitationLink(t)),
  );

  const claim = async () => {
    const text = token().trim();
    if (!text || claiming()) return;
    setClaiming(true);
    try {
      // A mainland mobile number goes through the slider check; anything else is an invitation.
      if (isMainlandMobile(text)) {
        const revision = friends.owner.revision();
        const proof = await props.deps.humanCheck("friend.phone", text);
        if (!proof || friends.owner.revision() !== revision) return;
        await friends.command("invite.phone", { phone: text, humanProof: proof });
        showToast(pageText("phoneSubmitted"), "success");
      } else {
        const answer = await friends.command<{ status?: string }>("add", { invite: text });
        const status = answer?.status ?? "";
        const key: FriendsPageKey | undefined =
          status === "pending"
            ? "pendingSent"
            : Object.hasOwn(FRIENDS_PAGE_TEXTS.zh, status)
              ? (status as FriendsPageKey)
              : undefined;
        showToast(key ? pageText(key) : status, "success");
      }
      setToken("");
    } catch {
      showToast(pageText("error"), "error");
    } finally {
      setClaiming(false);
    }
  };

  const createInvite = async () => {
    try {
      setInvite(await friends.command<Invitation>("invite.create", {}));
      setCopied(false);
    } catch {
      showToast(pageText("error"), "error");
    }
  };

  const revoke = async (id: string, after: () => void) => {
    try {
      await friends.command("invite.revoke", { id });
      after();
    } catch {
      showToast(pageText("error"), "error");
    }
  };

  return (
    <div class="msg-tab msg-add">
      <form
        class="msg-form-row"
        onSubmit={(e) => {
          e.preventDefault();
          void claim();
        }}
      >
        <input
          aria-label={pageText("token")}
          placeholder={pageText("token")}
          maxLength={TOKEN_MAX}
          value={token()}
          onInput={(e) => setToken(e.currentTarget.value)}
        />
        <button type="submit" class="msg-button msg-button--primary" disabled={!token().trim() || claiming()}>
          {pageText("claim")}
        </button>
      </form>
      <p class="msg-note">{pageText("searchHint")}</p>
      <p class="msg-note">{pageText("permissionsHint")}</p>

      <RequestsSection friends={friends} now={now} />

      <section class="msg-section msg-invite">
        <h3>{pageText("myCard")}</h3>
        <p class="msg-note">{pageText("inviteHint")}</p>
        <Show
          when={invite()}
          fallback={
            <button type="button" class="msg-button msg-button--primary" onClick={() => void createInvite()}>
              {pageText("createInvite")}
            </button>
          }
        >
          {(current) => (
            <div class="msg-invite-card" data-invite={current().id}>
              <Show when={qr()}>
                {(src) => (
                  <img class="msg-qr" src={src()} width={160} height={160} alt={invitationLink(current().token)} />
                )}
              </Show>
              <p class="msg-note">{formatDate(current().expiresAt)}</p>
              <button
                type="button"
                class="msg-button"
                onClick={() =>
                  void props.deps
                    .copyText(invitationLink(current().token))
                    .then(() => setCopied(true))
                    .catch(() => showToast(pageText("error"), "error"))
                }
              >
                {pageText(copied() ? "copied" : "copy")}
              </button>
              <button type="button" class="msg-button" onClick={() => void revoke(current().id, () => setInvite(null))}>
                {pageText("revoke")}
              </button>
            </div>
          )}
        </Show>
      </section>

      <History
        title="inviteHistory"
        hint="revokeHint"
        load={(cursor) => friends.command("invite.list", { limit: 20, ...(cursor ? { cursor } : {}) })}
        row={(item: Invitation, reload) => {
          const state = invitationState(item, now());
          return (
            <>
              <span class="msg-row-title">{formatDate(item.createdAt)}</span>
              <span class="msg-row-text" data-state={state}>
                {pageText(state)}
              </span>
              <Show when={state === "activeInvite"}>
                <button type="button" class="msg-link" onClick={() => void revoke(item.id, reload)}>
                  {pageText("revoke")}
                </button>
              </Show>
            </>
          );
        }}
      />
      <History
        title="blockedList"
        hint="unblockHint"
        load={(cursor) => friends.command("blocked.list", { limit: 20, ...(cursor ? { cursor } : {}) })}
        row={(item: { peerId: string; peerName?: string; peerVaskId?: string }, reload) => (
          <>
            <span class="msg-row-title">{item.peerName || item.peerVaskId || item.peerId}</span>
            <button
              type="button"
              class="msg-link"
              onClick={() =>
                void friends
                  .command("unblock", { peer: item.peerId })
                  .then(reload)
                  .catch(() => showToast(pageText("error"), "error"))
              }
            >
              {pageText("unblock")}
            </button>
          </>
        )}
      />
    </div>
  );
}

/** A collapsible list loaded when first opened, paged by cursor. */
function History<T>(props: {
  title: FriendsPageKey;
  hint: FriendsPageKey;
  load: (cursor: string | null) => Promise<Page<T>>;
  row: (item: T, reload: () => void) => JSX.Element;
}) {
  const [open, setOpen] = createSignal(false);
  const list = createPagedList<T>(
    (cursor) => props.load(cursor),
    () => showToast(pageText("error"), "error"),
  );
  return (
    <section class="msg-panel" data-history={props.title}>
      <button
        type="button"
        class="msg-panel-head"
        aria-expanded={open()}
        onClick={() => {
          setOpen(!open());
          if (open()) void list.load();
        }}
      >
        {pageText(props.title)}
      </button>
      <Show when={open()}>
        <p class="msg-note">{pageText(props.hint)}</p>
        <PagedRows items={list.items()} empty="empty" hasMore={list.hasMore()} onMore={() => void list.load(true)}>
          {(item) => <li class="msg-history-row">{props.row(item, () => void list.load())}</li>}
        </PagedRows>
      </Show>
    </section>
  );
}
