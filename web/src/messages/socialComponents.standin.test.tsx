import { render } from "solid-js/web";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { cloudOperations } from "../services/cloud/operations";
import { signInAtStandin, useDesktopInfo, useStandin } from "../test-support/standin";
import { FriendPicker } from "./FriendPicker";
import { createProfileCache } from "./profileCache";
import { UserCard } from "./UserCard";

// The friend picker and the user card against the stand-in account service, signed in on the
// stand-in daemon.

const ACCOUNT = "1000042";
const daemon = useStandin("daemon");
const account = useStandin("account");
let dispose: (() => void) | undefined;

useDesktopInfo(() => ({ daemonUrl: daemon.url, accountBaseUrl: account.url }));
beforeAll(() => signInAtStandin(daemon.url, ACCOUNT));
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const type = (el: HTMLInputElement, value: string) => {
  el.value = value;
  el.dispatchEvent(new Event("input", { bubbles: true }));
};

describe("friend picker", () => {
  it("confirms a selection the search has since filtered out of view, with the trimmed note", async () => {
    await cloudOperations.getProfile();
    account.role.store.follow(ACCOUNT, "20005");
    account.role.store.follow("20005", ACCOUNT);
    const onDone = vi.fn();
    dispose = render(
      () => <FriendPicker request={{ appName: "白板", note: "  一起画 " }} cloud={cloudOperations} onDone={onDone} />,
      document.body,
    );
    await expect.poll(() => all("[data-friend]").map((el) => el.dataset.friend)).toEqual(["20001", "20005"]);
    const confirm = all(".vask-dialog-button--primary")[0] as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    all('[data-friend="20001"]')[0].click();
    type(document.querySelector('input[type="search"]')!, "MIA");
    await expect.poll(() => all("[data-friend]").map((el) => el.dataset.friend)).toEqual(["20005"]);
    all('[data-friend="20005"]')[0].click();
    expect(confirm.textContent).toBe("发送（2）");
    confirm.click();
    expect(onDone).toHaveBeenCalledWith({ userIds: ["20001", "20005"], text: "一起画" });
  });
});

describe("user card", () => {
  it("shares one profile load between cards opened together, and a 404 shows not found", async () => {
    let loads = 0;
    const profiles = createProfileCache((id) => (loads++, cloudOperations.getOtherProfile(id)));
    const close = vi.fn();
    dispose = render(
      () => (
        <>
          <UserCard
            userId="20002"
            anchor={{ x: 10, y: 10 }}
            cloud={cloudOperations}
            profiles={profiles}
            onClose={close}
          />
          <UserCard
            userId="20002"
            anchor={{ x: 10, y: 300 }}
            cloud={cloudOperations}
            profiles={profiles}
            onClose={close}
          />
          <UserCard
            userId="99999"
            anchor={{ x: 10, y: 10 }}
            cloud={cloudOperations}
            profiles={profiles}
            onClose={close}
          />
        </>
      ),
      document.body,
    );
    await expect
      .poll(() => all('[data-user="20002"] .msg-row-title').map((el) => el.textContent))
      .toEqual(["Alex Chen", "Alex Chen"]);
    expect(loads).toBe(2);
    await expect.poll(() => document.querySelector('[data-user="99999"]')?.textContent).toBe("用户不存在");
    // 20002 follows the account without being followed back.
    expect(all('[data-user="20002"] .msg-button--primary').map((b) => b.textContent)).toEqual(["回关", "回关"]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(close).toHaveBeenCalledTimes(3);
  });
});
