import type { JSX } from "solid-js";
import { t } from "../i18n";
import { Composer, type ComposerApi } from "./Composer";
import { type ComposerPrompt, useComposer } from "./composerStore";

/** The home's composer: its prompt starts a new session, which the home's owner does with `onSend`. */
export function HomeComposer(props: {
  workspace: string | null | undefined;
  sending?: boolean;
  /** Resolves true (or nothing) once the prompt is taken; false leaves it in the input. */
  onSend(prompt: ComposerPrompt): Promise<boolean | void> | boolean | void;
  chips?: JSX.Element;
  /** False when the chosen model cannot see images. */
  modelSeesImages?: boolean;
  ref?(api: ComposerApi): void;
}) {
  const composer = useComposer();
  return (
    <Composer
      place="home"
      draftPlace={{ kind: "home", workspace: props.workspace }}
      historyScope={props.workspace}
      sending={props.sending === true}
      send={async (prompt) => (await props.onSend(prompt)) !== false}
      runAction={(action) => {
        if (action === "extensions") composer.navigate("/settings/extensions");
        else composer.toast(t("slash.action.sessionOnly"), "info");
      }}
      chips={props.chips}
      modelSeesImages={props.modelSeesImages}
      ref={props.ref}
    />
  );
}
