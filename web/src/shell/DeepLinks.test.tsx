import { render } from "solid-js/web";
import { afterEach, describe, expect, test, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { DeepLinks } from "./DeepLinks";

const TOKEN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_0123w";
const flush = () => new Promise((r) => setTimeout(r, 0));

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  removeFakeShell();
  document.body.innerHTML = "";
});

function mount(pending: string | null, redeem: (token: string) => Promise<{ status: string }>) {
  const fake = installFakeShell({ get_pending_deep_link: () => pending });
  const calls = { navigate: vi.fn(), closeSidebars: vi.fn(), redeem: vi.fn(redeem), toast: vi.fn() };
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <DeepLinks
        navigate={calls.navigate}
        closeSidebars={calls.closeSidebars}
        redeemInvite={calls.redeem}
        toast={calls.toast}
      />
    ),
    host,
  );
  return { ...calls, fire: fake.fire };
}

const dialogButton = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) => b.textContent === label)!;

describe("deep links", () => {
  test("a pending card link closes the sidebars and opens the card in the messages page", async () => {
    const m = mount("vask://card/a%20b", async () => ({ status: "pending" }));
    await flush();
    expect(m.closeSidebars).toHaveBeenCalledTimes(1);
    expect(m.navigate).toHaveBeenCalledWith("/messages?card=a%20b");
  });

  test("an invitation is redeemed only once the user confirms; cancelling redeems nothing", async () => {
    const m = mount(`tond://invite/${TOKEN}`, async () => ({ status: "pending" }));
    await flush();
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    expect(m.redeem).not.toHaveBeenCalled();
    dialogButton("提交好友申请").click();
    await flush();
    expect(m.redeem).toHaveBeenCalledWith(TOKEN);
    expect(m.toast).toHaveBeenCalledWith("好友申请已提交，等待对方接受", "success");

    m.fire("vask://desktop-deep-link", `vask://invite/${TOKEN}`);
    await flush();
    dialogButton("取消").click();
    await flush();
    expect(m.redeem).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  test.each([
    [401, "请先登录后再使用好友邀请"],
    [410, "邀请无效或已过期"],
    [503, "好友邀请未能完成，请稍后重试"],
  ])("a refusal with status %s reads %s", async (status, text) => {
    const m = mount(null, () => Promise.reject(Object.assign(new Error("refused"), { status })));
    await flush();
    m.fire("vask://desktop-deep-link", `vask://invite/${TOKEN}`);
    await flush();
    dialogButton("提交好友申请").click();
    await flush();
    expect(m.toast).toHaveBeenCalledWith(text, "error");
  });
});
