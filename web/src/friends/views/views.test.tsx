import { Show, createRoot, createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n";
import { createFakeClock } from "../../test-support/fakeClock";
import { createShareVerification } from "../shareVerification";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import type { Friend, OwnDevice } from "../workspace/types";
import { isSendKey } from "./Composer";
import { messageStatus } from "./ConversationView";
import { FriendsDialog } from "./FriendsDialog";
import { PERMANENT_UNTIL, ShareDeviceDialog } from "./ShareDeviceDialog";

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  setLanguage("en", { putSetting: async () => ({}) });
  host = document.createElement("div");
  document.body.append(host);
  // happy-dom does no layout; the focus trap skips elements without boxes.
  vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

const key = (target: Element, init: KeyboardEventInit) =>
  target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
const buttonNamed = (text: string) =>
  [...document.querySelectorAll("button")].find((button) => button.textContent?.trim() === text);

describe("the workspace's dialogs", () => {
  it("focus their first field, keep Tab inside, close on Escape wherever focus is, and give focus back", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const [open, setOpen] = createSignal(true);
    const onClose = vi.fn(() => setOpen(false));
    dispose = render(
      () => (
        <Show when={open()}>
          <FriendsDialog title="Add friend" onClose={onClose}>
            <input class="first" />
            <button type="button" class="last">
              Send
            </button>
          </FriendsDialog>
        </Show>
      ),
      host,
    );
    const first = document.querySelector<HTMLElement>(".first")!;
    const last = document.querySelector<HTMLElement>(".last")!;
    expect(document.activeElement).toBe(first);
    last.focus();
    key(last, { key: "Tab" });
    expect(document.activeElement).toBe(first);
    key(first, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);

    // Focus may have left the dialog (another window was used meanwhile); Escape still closes it.
    last.blur();
    key(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("close on a click on the backdrop, not inside", () => {
    const onClose = vi.fn();
    dispose = render(
      () => (
        <FriendsDialog title="Rename" onClose={onClose}>
          <input />
        </FriendsDialog>
      ),
      host,
    );
    document.querySelector("[role=dialog]")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    document.querySelector(".friends-dialog-layer")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the composer's Enter", () => {
  it.each([
    [{ key: "Enter" }, true],
    [{ key: "Enter", shiftKey: true }, false],
    [{ key: "Enter", isComposing: true }, false],
    [{ key: "Enter", keyCode: 229 }, false],
    [{ key: "a" }, false],
  ])("%j sends: %s", (init, sends) => {
    expect(isSendKey(new KeyboardEvent("keydown", init))).toBe(sends);
  });
});

describe("the share dialog", () => {
  const ANN = "9007199254740995";
  const BOB = "31";
  const CAROL = "32";
  const friends: Friend[] = [
    { userId: ANN, nickname: "Ann" },
    { userId: BOB, nickname: "Bob" },
    { userId: CAROL, nickname: "Carol" },
  ];

  function mount() {
    const clock = createFakeClock(Date.UTC(2026, 11, 17));
    const later = clock.now() + 30 * 86_400_000;
    const device: OwnDevice = {
      deviceId: "d-home",
      name: "Home PC",
      local: true,
      revoked: false,
      canShare: true,
      shares: [
        { id: "s-ann", peer: ANN, localConfirmed: true, revoked: false, validUntil: PERMANENT_UNTIL, revision: 3 },
        { id: "s-bob", peer: BOB, localConfirmed: false, revoked: false, validUntil: later, revision: 1 },
        { id: "s-old", peer: CAROL, localConfirmed: true, revoked: false, validUntil: clock.now() - 1, revision: 1 },
      ],
    };
    const revokeShare = vi.fn(async () => undefined);
    const store = {
      me: () => "9007199254740993",
      friends: () => friends,
      names: () => ({}),
      ownDevices: () => [device],
      deviceLists: () => ({}),
      state: () => ({ viewAs: "me" }),
      actionRunning: () => false,
      friendsCursor: () => null,
      notice: () => "",
      error: () => "",
      revokeShare,
    } as unknown as FriendsWorkspaceStore;
    const beginShare = vi.fn(async () => ({
      id: "s-new",
      url: "http://localhost:1/?x#" + "a".repeat(43),
      expiresAt: 0,
    }));
    const verification = createRoot(() =>
      createShareVerification({
        beginShare,
        shareStatus: async () => "pending",
        open: async () => true,
        copy: async () => true,
        clock,
        errorKey: () => "friends.error",
        completed: () => undefined,
        abandoned: () => undefined,
      }),
    );
    dispose = render(
      () => (
        <ShareDeviceDialog
          store={store}
          device={device}
          verification={verification}
          request={() => ({ locale: "en" })}
          now={() => clock.now()}
          onClose={() => undefined}
        />
      ),
      host,
    );
    return { beginShare, revokeShare, later };
  }

  const row = (name: string) =>
    [...document.querySelectorAll(".friends-share-row")].find((r) => r.textContent?.includes(name))!;

  it("shows each friend's active share with its expiry and the matching actions", () => {
    const { later } = mount();
    expect(row("Ann").querySelector(".friends-share-expiry")!.textContent).toBe("Permanent");
    expect([...row("Ann").querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "Update sharing",
      "Stop sharing",
    ]);
    expect(row("Bob").querySelector(".friends-share-expiry")!.textContent).toBe(
      `Until ${new Date(later).toLocaleDateString()}`,
    );
    expect(row("Bob").querySelector("button")!.textContent).toBe("Reopen verification");
    expect([...row("Carol").querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Share"]);
  });

  it("shares for the chosen duration, permanent unless changed, and revokes with the share's revision", async () => {
    const { beginShare, revokeShare } = mount();
    expect(document.querySelector<HTMLInputElement>("input[value=permanent]")!.checked).toBe(true);
    document.querySelector<HTMLInputElement>("input[value=month]")!.click();
    row("Carol").querySelector("button")!.click();
    expect(beginShare).toHaveBeenCalledWith({
      peer: CAROL,
      duration: "month",
      locale: "en",
      reception: { capability: "agent.session" },
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.querySelector(".friends-dialog-error")?.textContent).toBe(
      "Could not complete the action. Try again.",
    );
    buttonNamed("Stop sharing")!.click();
    expect(revokeShare).toHaveBeenCalledWith("s-ann", 3);
  });
});

describe("an outgoing message's status", () => {
  it.each([
    [{ state: "pending" }, "pending"],
    [{ state: "done", delivery: "sent" }, "queued"],
    [{ state: "queued" }, "queued"],
    [{ state: "done", delivery: "delivered" }, "delivered"],
    [{ state: "pending", delivery: "partial" }, "partial"],
    [{ state: "rejected", delivery: "sent" }, "rejected"],
    [{ state: "expired" }, "expired"],
    [{ state: "done" }, null],
    [{}, null],
  ])("%j reads %j", (message, status) => {
    expect(messageStatus(message)).toBe(status);
  });
});
