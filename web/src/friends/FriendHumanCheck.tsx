import { Show, createSignal, createUniqueId, onMount } from "solid-js";
import { render } from "solid-js/web";
import { friendText } from "./friendTexts";
import type { FriendOwnerSource } from "../services/friends/client";
import { isUuid } from "../services/friends/scalars";
import "./humanCheck.css";

// The slider check before a phone invitation: the daemon draws a picture with a gap, the user moves
// the block onto it, and a passed check yields a proof for that one purpose and target. Loaded on
// demand, since most sessions never show it.

export const STAGE_WIDTH = 320;
export const MAX_X = 272;
const PNG_DATA_URL = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;

export interface HumanCheckDeps {
  command: (operation: string, params: Record<string, unknown>) => Promise<unknown>;
  owner: FriendOwnerSource;
}

interface Challenge {
  id: string;
  image: string;
}

function challengeOf(value: unknown): Challenge | null {
  const v = value as Record<string, unknown> | null;
  if (!v || typeof v !== "object") return null;
  const ok =
    typeof v.image === "string" &&
    PNG_DATA_URL.test(v.image) &&
    v.width === 320 &&
    v.height === 120 &&
    v.pieceWidth === 48 &&
    typeof v.id === "string" &&
    v.id !== "";
  return ok ? { id: v.id as string, image: v.image as string } : null;
}

type Phase = "loading" | "ready" | "verifying" | "unavailable" | "failed";

function HumanCheckDialog(props: {
  deps: HumanCheckDeps;
  purpose: string;
  target: string;
  revision: number;
  finish: (proof: string | null) => void;
}) {
  const titleId = createUniqueId();
  const [challenge, setChallenge] = createSignal<Challenge | null>(null);
  const [x, setX] = createSignal(0);
  const [phase, setPhase] = createSignal<Phase>("loading");
  let dialog!: HTMLDivElement;
  let cancel!: HTMLButtonElement;
  let attempt = 0;

  const load = async () => {
    const mine = ++attempt;
    setChallenge(null);
    setX(0);
    setPhase("loading");
    let next: Challenge | null = null;
    try {
      next = challengeOf(await props.deps.command("human.begin", { purpose: props.purpose, target: props.target }));
    } catch {
      next = null;
    }
    if (mine !== attempt) return;
    setChallenge(next);
    setPhase(next ? "ready" : "unavailable");
  };

  const confirm = async () => {
    const current = challenge();
    if (!current || phase() !== "ready") return;
    const mine = ++attempt;
    setPhase("verifying");
    let proof: unknown;
    try {
      const answer = await props.deps.command("human.verify", {
        purpose: props.purpose,
        target: props.target,
        id: current.id,
        x: x(),
      });
      proof = (answer as { proof?: unknown } | null)?.proof;
    } catch {
      proof = undefined;
    }
    if (mine !== attempt) return;
    if (isUuid(proof) && props.deps.owner.revision() === props.revision) {
      props.finish(proof);
      return;
    }
    setChallenge(null);
    setPhase("failed");
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      props.finish(null);
      return;
    }
    if (event.key !== "Tab") return;
    const controls = [...dialog.querySelectorAll<HTMLElement>("button, input")].filter(
      (el) => !(el as HTMLButtonElement | HTMLInputElement).disabled,
    );
    if (controls.length === 0) return;
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey
      ? at <= 0
        ? controls.length - 1
        : at - 1
      : at < 0 || at === controls.length - 1
        ? 0
        : at + 1;
    event.preventDefault();
    controls[next].focus();
  };

  onMount(() => {
    cancel.focus();
    void load();
  });

  const error = () =>
    phase() === "unavailable"
      ? friendText("friends.human.unavailable")
      : phase() === "failed"
        ? friendText("friends.human.failed")
        : null;

  return (
    <div class="vask-dialog-overlay">
      <div
        ref={dialog}
        class="vask-dialog vask-human-check"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} class="vask-dialog-title">
          {friendText("friends.human.title")}
        </h2>
        <Show when={challenge()}>
          {(shown) => (
            <>
              <div class="vask-human-check-stage">
                <img src={shown().image} alt="" draggable={false} />
                <div class="vask-human-check-block" style={{ left: `${(x() / STAGE_WIDTH) * 100}%` }} />
              </div>
              <input
                class="vask-human-check-slider"
                type="range"
                min="0"
                max={String(MAX_X)}
                step="1"
                value={x()}
                aria-label={friendText("friends.human.slider")}
                disabled={phase() !== "ready"}
                onInput={(event) => setX(Math.min(MAX_X, Math.max(0, Math.round(Number(event.currentTarget.value)))))}
              />
            </>
          )}
        </Show>
        <p
          class="vask-human-check-status"
          classList={{ "vask-human-check-status--error": error() !== null }}
          role="status"
        >
          {error() ??
            (phase() === "verifying" ? friendText("friends.human.verifying") : friendText("friends.human.hint"))}
        </p>
        <div class="vask-dialog-actions">
          <button ref={cancel} type="button" class="vask-dialog-button" onClick={() => props.finish(null)}>
            {friendText("friends.human.cancel")}
          </button>
          <button
            type="button"
            class="vask-dialog-button"
            disabled={phase() === "verifying"}
            onClick={() => void load()}
          >
            {friendText("friends.human.refresh")}
          </button>
          <button
            type="button"
            class="vask-dialog-button vask-dialog-button--primary"
            disabled={phase() !== "ready"}
            onClick={() => void confirm()}
          >
            {friendText("friends.human.confirm")}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Shows the check over the page; resolves with the proof, or null when cancelled or the owner changed. */
export function openHumanCheck(deps: HumanCheckDeps, purpose: string, target: string): Promise<string | null> {
  return new Promise((resolve) => {
    const revision = deps.owner.revision();
    const owner = deps.owner.owner();
    const earlier = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const host = document.createElement("div");
    document.body.append(host);
    let settled = false;
    let dispose = () => {};
    let unsubscribe = () => {};
    const finish = (proof: string | null) => {
      if (settled) return;
      settled = true;
      unsubscribe();
      dispose();
      host.remove();
      earlier?.focus();
      resolve(proof);
    };
    unsubscribe = deps.owner.onChange(() => {
      if (deps.owner.revision() !== revision || deps.owner.owner() !== owner) finish(null);
    });
    dispose = render(
      () => <HumanCheckDialog deps={deps} purpose={purpose} target={target} revision={revision} finish={finish} />,
      host,
    );
  });
}
