import { render } from "solid-js/web";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { signedInFriendPorts } from "../test-support/friendPorts";
import { useStandin } from "../test-support/standin";
import { toasts } from "../ui/toast";
import { AddTab } from "./AddTab";
import type { FriendPorts } from "./friendPorts";
import type { MessagesDeps } from "./messagesDeps";

// Adding friends against the stand-in friend service: a phone number goes through the slider
// check (passed here the way the stand-in reveals its gap), anything else is an invitation.

const ACCOUNT = "1000042";
const TOKEN = "A".repeat(43);
const daemon = useStandin("daemon");
let friends: FriendPorts;
let revision = 1;
let dispose: (() => void) | undefined;

beforeAll(async () => {
  const ports = await signedInFriendPorts(daemon.url, ACCOUNT);
  friends = { ...ports, owner: { ...ports.owner, revision: () => revision } };
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

async function passSlider(purpose: string, target: string): Promise<string | null> {
  const challenge = await friends.command<{ id: string }>("human.begin", { purpose, target });
  const gap = (await (await fetch(`${daemon.url}/__standin/friends/human`)).json()) as { x: number };
  const { proof } = await friends.command<{ proof: string }>("human.verify", {
    purpose,
    target,
    id: challenge.id,
    x: gap.x,
  });
  return proof;
}

function mount(over: Partial<MessagesDeps> = {}) {
  const deps = {
    friends,
    clock: createFakeClock(Date.now()),
    copyText: vi.fn(async () => undefined),
    humanCheck: passSlider,
    ...over,
  } as unknown as MessagesDeps;
  dispose = render(() => <AddTab deps={deps} />, document.body);
  return deps;
}

const input = () => document.querySelector<HTMLInputElement>('input[aria-label="手机号或邀请链接"]')!;
const submit = async (value: string) => {
  input().value = value;
  input().dispatchEvent(new Event("input", { bubbles: true }));
  document.querySelector<HTMLFormElement>(".msg-form-row")!.requestSubmit();
};
const operations = () =>
  daemon.role.service.log
    .filter((r) => r.path === "/frends/command")
    .map((r) => (r.body as { operation: string }).operation)
    .filter((op) => op !== "requests.list");
const lastToast = () => toasts().at(-1)?.text;

describe("the add tab", () => {
  it("sends a mainland mobile number after the slider check, and nothing when the account changed meanwhile", async () => {
    mount();
    await submit(" 13812345678 ");
    await expect.poll(lastToast).toBe("如该账号可接收邀请，好友申请已发送，等待对方接受。");
    expect(operations()).toEqual(["human.begin", "human.verify", "invite.phone"]);
    expect(input().value).toBe("");
    dispose?.();

    daemon.role.service.log.length = 0;
    mount({ humanCheck: async (p: string, t: string) => ((revision += 1), passSlider(p, t)) });
    await submit("13812345678");
    await expect.poll(operations).toEqual(["human.begin", "human.verify"]);
    // The claim is over once its button is enabled again; the number stays for another try.
    const button = document.querySelector<HTMLButtonElement>('.msg-form-row button[type="submit"]')!;
    await expect.poll(() => button.disabled).toBe(false);
    expect(operations()).not.toContain("invite.phone");
    expect(input().value).toBe("13812345678");
  });

  it("claims anything else as an invitation: pending toasts the sent text, a refused one the error", async () => {
    const world = daemon.role.friends.world;
    const now = Date.now();
    world.data.invites.push({
      id: "0f8fad5b-d9cb-469f-a165-70867728950e",
      ownerId: "20003",
      token: TOKEN,
      createdAt: now,
      expiresAt: now + 3_600_000,
      revokedAt: null,
      claimedBy: "0",
    });
    mount();
    await submit(`vaskapp://invite/${TOKEN}`);
    await expect.poll(lastToast).toBe("好友申请已提交，等待对方接受");
    await submit("E".repeat(43));
    await expect.poll(lastToast).toBe("操作未完成，请重试");
    expect(input().value).toBe("E".repeat(43));
  });

  it("shows its invitation as a QR code of the app link and copies the same link", async () => {
    const deps = mount();
    [...document.querySelectorAll("button")].find((b) => b.textContent === "创建邀请")!.click();
    await expect.poll(() => document.querySelector<HTMLImageElement>(".msg-qr")?.src ?? "").toMatch(/^data:image\/png/);
    const link = document.querySelector<HTMLImageElement>(".msg-qr")!.alt;
    const [invite] = world()
      .data.invites.filter((i) => i.ownerId === ACCOUNT)
      .slice(-1);
    expect(link).toBe(`vaskapp://invite/${encodeURIComponent(invite.token)}`);
    const copy = [...document.querySelectorAll("button")].find((b) => b.textContent === "复制邀请")!;
    copy.click();
    await expect.poll(() => copy.textContent).toBe("已复制");
    expect(deps.copyText).toHaveBeenCalledWith(link);
  });
});

const world = () => daemon.role.friends.world;
