import { Show, createEffect, createSignal } from "solid-js";
import { friendText } from "./friendTexts";
import { accountApiBaseUrl } from "../native/runtime";
import { avatarSource } from "./avatarUrl";
import "./social.css";

export interface AvatarProps {
  url?: string | null;
  name: string;
  /** Unknown (undefined) shows no dot. */
  online?: boolean;
  size?: number;
  /** The account service's base URL; the page's own by default. */
  accountBase?: string;
}

/** The first character of the name, a whole code point so a leading emoji stays whole. */
export function avatarInitial(name: string): string {
  const first = [...name.trim()][0];
  return first ?? "?";
}

/** The one avatar of the friend features: a round picture, or the name's initial. */
export function Avatar(props: AvatarProps) {
  const size = () => props.size ?? 36;
  const source = () => avatarSource(props.url, props.accountBase ?? accountApiBaseUrl());
  const [failed, setFailed] = createSignal(false);
  createEffect(() => {
    source();
    setFailed(false);
  });
  return (
    <span
      class="friend-avatar"
      style={{ width: `${size()}px`, height: `${size()}px`, "font-size": `${size() * 0.42}px` }}
    >
      <Show
        when={source() && !failed()}
        fallback={<span class="friend-avatar-initial">{avatarInitial(props.name)}</span>}
      >
        <img
          class="friend-avatar-image"
          src={source()!}
          alt=""
          referrerPolicy="no-referrer"
          draggable={false}
          onError={() => setFailed(true)}
        />
      </Show>
      <Show when={props.online !== undefined}>
        <span
          class={`friend-avatar-dot ${props.online ? "friend-avatar-dot--online" : "friend-avatar-dot--offline"}`}
          title={props.online ? friendText("conv.online") : undefined}
        />
      </Show>
    </span>
  );
}
