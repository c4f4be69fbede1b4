import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n";
import { Avatar } from "./Avatar";
import { ToastHost } from "../ui/toast";
import { PeerMenu, type PeerCommand } from "./PeerMenu";

const ACCOUNT = "http://127.0.0.1:4100";
let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  setLanguage("en", { putSetting: async () => ({}) });
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

const click = (element: Element | null | undefined) => (element as HTMLElement).click();
const buttonNamed = (text: string) =>
  [...document.querySelectorAll("button")].find((button) => button.textContent?.trim() === text);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the avatar", () => {
  it("loads an allowed picture without a referrer and falls back to the initial when it fails", () => {
    dispose = render(() => <Avatar url="https://cdn.example/a.png" name="Ann" accountBase={ACCOUNT} />, host);
    const image = host.querySelector("img")!;
    expect(image.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(image.getAttribute("src")).toBe("https://cdn.example/a.png");
    image.dispatchEvent(new Event("error"));
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toBe("A");
  });

  it.each([
    ["//cdn.example/a.png", "Ann", "A"],
    ["https://u:p@cdn.example/a.png", "😀 smile", "😀"],
    [null, "  ", "?"],
  ])("shows the initial for %j named %j", (url, name, initial) => {
    dispose = render(() => <Avatar url={url} name={name} accountBase={ACCOUNT} size={50} />, host);
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toBe(initial);
    expect((host.firstElementChild as HTMLElement).style.fontSize).toBe("21px");
  });

  it("marks a known online state, titled only when online", () => {
    dispose = render(
      () => (
        <>
          <Avatar name="A" online accountBase={ACCOUNT} />
          <Avatar name="B" online={false} accountBase={ACCOUNT} />
          <Avatar name="C" accountBase={ACCOUNT} />
        </>
      ),
      host,
    );
    const dots = host.querySelectorAll(".friend-avatar-dot");
    expect(dots).toHaveLength(2);
    expect(dots[0].getAttribute("title")).toBe("Online");
    expect(dots[1].hasAttribute("title")).toBe(false);
  });
});

describe("the peer menu", () => {
  function mount(showDelete: boolean, run: PeerCommand) {
    const onChanged = vi.fn();
    dispose = render(
      () => (
        <>
          <ToastHost />
          <PeerMenu
            userId="18446744073709"
            displayName="Ann"
            remark="old"
            showDelete={showDelete}
            run={run}
            onChanged={onChanged}
          />
        </>
      ),
      host,
    );
    click(host.querySelector(".friend-peer-menu-button"));
    return onChanged;
  }

  it("offers delete only when asked to, and runs each entry's command for the peer", async () => {
    const run = vi.fn<PeerCommand>(async () => ({}));
    mount(false, run);
    expect([...host.querySelectorAll("[role=menuitem]")].map((item) => item.textContent)).toEqual([
      "Set remark",
      "Block",
    ]);
    dispose!();
    host.innerHTML = "";

    const onChanged = mount(true, run);
    click(buttonNamed("Delete friend"));
    expect(document.body.textContent).toContain("Delete Ann from your friends?");
    click(document.querySelector(".vask-dialog-button--danger"));
    await flush();
    expect(run).toHaveBeenLastCalledWith("remove", { peer: "18446744073709" });
    expect(onChanged).toHaveBeenCalledTimes(1);

    click(host.querySelector(".friend-peer-menu-button"));
    click(buttonNamed("Set remark"));
    const input = document.querySelector<HTMLInputElement>(".vask-dialog-input")!;
    expect(input.value).toBe("old");
    input.value = "  ";
    input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    click(buttonNamed("Save"));
    await flush();
    expect(run).toHaveBeenLastCalledWith("remark", { peer: "18446744073709", name: "" });
  });

  it("tells a failure and does not report a change", async () => {
    const run = vi.fn<PeerCommand>(async () => {
      throw Object.assign(new Error("x"), { code: "friend_message_rate_limited" });
    });
    const onChanged = mount(true, run);
    click(buttonNamed("Block"));
    click(document.querySelector(".vask-dialog-button--danger"));
    await flush();
    expect(run).toHaveBeenCalledWith("block", { peer: "18446744073709" });
    expect(onChanged).not.toHaveBeenCalled();
    expect(document.body.textContent).toContain("More than 10 messages in 5 seconds");
  });
});
