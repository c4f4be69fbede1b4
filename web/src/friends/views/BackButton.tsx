import { friendText } from "../friendTexts";

/** The narrow layout's way back from a pane to the list beside it. */
export function BackButton(props: { onBack(): void }) {
  return (
    <button
      type="button"
      class="friends-icon-button friends-back"
      aria-label={friendText("friends.back")}
      onClick={() => props.onBack()}
    >
      ‹
    </button>
  );
}
