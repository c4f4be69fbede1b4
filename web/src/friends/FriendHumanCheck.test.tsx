import { beforeAll, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { type FriendOwnerSource, createFriendClient } from "../services/friends/client";
import { signInAtStandin, useStandin } from "../test-support/standin";
import { openHumanCheck } from "./FriendHumanCheck";

const ACCOUNT = "1000042";
const PHONE = "13912345678";

describe("human check", () => {
  const daemon = useStandin("daemon");
  let revision = 1;
  const listeners = new Set<() => void>();
  const owner: FriendOwnerSource = {
    owner: () => ACCOUNT,
    revision: () => revision,
    onChange: (l) => (listeners.add(l), () => void listeners.delete(l)),
  };
  const client = createFriendClient({ owner, baseUrl: () => daemon.url, fetch: (url, init) => fetch(url, init) });
  const deps = { command: client.command, owner };

  beforeAll(() => signInAtStandin(daemon.url, ACCOUNT));

  const dialog = () => document.querySelector<HTMLElement>("[role=dialog]");
  const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>("[role=dialog] button")].find((b) => b.textContent === text)!;
  const status = () => document.querySelector("[role=dialog] [role=status]")?.textContent;
  const slide = (x: number) => {
    const slider = document.querySelector<HTMLInputElement>("[role=dialog] input[type=range]")!;
    slider.value = String(x);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const gap = async () =>
    (await (await fetch(`${daemon.url}/__standin/friends/human`)).json()) as { id: string; x: number };
  const operations = () =>
    daemon.role.service.log
      .filter((r) => r.path === "/frends/command")
      .map((r) => (r.body as { operation: string }).operation);

  it("passes at the revealed gap, returns focus, and its proof opens a phone invitation", async () => {
    const opener = document.body.appendChild(document.createElement("button"));
    opener.focus();
    const proof = openHumanCheck(deps, "friend.phone", PHONE);
    expect(document.activeElement?.textContent).toBe("取消");
    expect(button("确认位置").disabled).toBe(true);
    await expect.poll(() => !!document.querySelector("[role=dialog] img")).toBe(true);
    expect(status()).toBe("对齐后，点击确认位置");

    // A miss drops the challenge; refreshing draws a new one.
    slide(((await gap()).x + 40) % 273);
    button("确认位置").click();
    await expect.poll(status).toBe("验证未通过或已过期，请刷新重试");
    expect(document.querySelector("[role=dialog] img")).toBeNull();
    button("刷新验证").click();
    await expect.poll(() => !!document.querySelector("[role=dialog] img")).toBe(true);

    const { x } = await gap();
    slide(x);
    const block = document.querySelector<HTMLElement>(".vask-human-check-block")!;
    expect(block.style.left).toBe(`${(x / 320) * 100}%`);
    button("确认位置").click();
    const answer = await proof;
    expect(answer).toMatch(/^[0-9a-f-]{36}$/);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(await client.command("invite.phone", { phone: PHONE, humanProof: answer })).toEqual({ status: "submitted" });
    opener.remove();
  });

  it("sends no verification before a valid challenge and resolves with nothing on Escape", async () => {
    daemon.setFaults([
      {
        path: "/frends/command",
        status: 200,
        body: {
          ok: true,
          data: { id: "c", image: "data:image/png;base64,AAAA", width: 300, height: 120, pieceWidth: 48 },
        },
      },
    ]);
    setLanguage("en", { putSetting: async () => ({}) });
    const result = openHumanCheck(deps, "friend.phone", PHONE);
    await expect.poll(status).toBe("Verification unavailable. Retry shortly.");
    button("Confirm position").click();
    dialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(await result).toBeNull();
    expect(dialog()).toBeNull();
    expect(operations()).toEqual(["human.begin"]);
    setLanguage("zh", { putSetting: async () => ({}) });
  });

  it("keeps Tab inside the dialog and closes with nothing when the owner changes", async () => {
    const result = openHumanCheck(deps, "friend.phone", PHONE);
    await expect.poll(() => !!document.querySelector("[role=dialog] img")).toBe(true);
    const controls = [...dialog()!.querySelectorAll<HTMLElement>("input, button")];
    const tab = (shiftKey: boolean) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true }));
    controls.at(-1)!.focus();
    tab(false);
    expect(document.activeElement).toBe(controls[0]);
    tab(true);
    expect(document.activeElement).toBe(controls.at(-1));

    revision += 1;
    for (const listener of [...listeners]) listener();
    expect(await result).toBeNull();
    expect(dialog()).toBeNull();
  });
});
