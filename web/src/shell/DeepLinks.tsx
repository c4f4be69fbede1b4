import { Show, createSignal, onCleanup, onMount } from "solid-js";
import { builtInText, language, t } from "../i18n";
import { invokeDesktop, listenDesktop } from "../native/bridge";
import { DESKTOP_COMMANDS, DESKTOP_EVENTS } from "../native/commands";
import { ConfirmDialog } from "../ui/dialogs";
import type { ToastLevel } from "../ui/toast";
import { type DeepLink, cardLocation, inviteFailureKey, inviteStatusText, parseDeepLink } from "./deepLinks";

export interface DeepLinksProps {
  /** Goes to a location inside the "/agent" base. */
  navigate: (to: string) => void;
  closeSidebars: () => void;
  /** The friend service's "add" with the invitation; rejects with an error carrying `status` (HTTP). */
  redeemInvite: (token: string) => Promise<{ status: string }>;
  toast: (text: string, level?: ToastLevel) => void;
}

const httpStatusOf = (error: unknown): number | undefined => {
  const status = error && typeof error === "object" ? (error as { status?: unknown }).status : undefined;
  return typeof status === "number" ? status : undefined;
};

/**
 * Takes the links the desktop was opened with: one pending at mount, then each as it arrives.
 * Cards only navigate; an invitation is redeemed only once the user has confirmed it.
 */
// The confirmation before an invitation from outside the app is redeemed.
const CONFIRM_TEXTS = {
  title: { zh: "使用这个好友邀请？", en: "Use this friend invitation?" },
  message: {
    zh: "一个来自应用外部的链接想用好友邀请替你提交好友申请。只有确认链接来自你信任的人时才继续。",
    en: "A link from outside the app wants to send a friend request for you with an invitation. Continue only if you know it comes from someone you trust.",
  },
  action: { zh: "提交好友申请", en: "Send friend request" },
};

export function DeepLinks(props: DeepLinksProps) {
  const [asking, setAsking] = createSignal<string | null>(null);

  const take = (link: unknown) => {
    if (typeof link !== "string") return;
    const parsed: DeepLink | null = parseDeepLink(link);
    if (!parsed) return;
    if (parsed.kind === "card") {
      props.closeSidebars();
      props.navigate(cardLocation(parsed.id));
      return;
    }
    setAsking(parsed.token);
  };

  const redeem = async (token: string) => {
    try {
      const { status } = await props.redeemInvite(token);
      props.toast(inviteStatusText(status, language()), "success");
    } catch (error) {
      props.toast(t(inviteFailureKey(httpStatusOf(error))), "error");
    }
  };

  onMount(() => {
    let live = true;
    const unlisten = listenDesktop<string>(DESKTOP_EVENTS.desktopDeepLink, take);
    void invokeDesktop(DESKTOP_COMMANDS.getPendingDeepLink)
      ?.then((link) => live && take(link))
      .catch(() => undefined);
    onCleanup(() => {
      live = false;
      void unlisten.then((off) => off());
    });
  });

  return (
    <Show when={asking()}>
      {(token) => (
        <ConfirmDialog
          title={builtInText(CONFIRM_TEXTS.title)}
          message={builtInText(CONFIRM_TEXTS.message)}
          confirmLabel={builtInText(CONFIRM_TEXTS.action)}
          onConfirm={() => void redeem(token())}
          onClose={() => setAsking(null)}
        />
      )}
    </Show>
  );
}
