import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../i18n";
import { FriendsPane, type FriendsWorkspaceProps } from "./FriendsPane";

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

const until = async (check: () => boolean) => {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 5));
  expect(check()).toBe(true);
};

describe("the friends pane's loading", () => {
  it("shows loading, then a failure with a refresh that loads again", async () => {
    let fail = true;
    let answer!: () => void;
    const load = vi.fn(
      () =>
        new Promise<{ default: (props: FriendsWorkspaceProps) => HTMLElement }>((resolve, reject) => {
          answer = () =>
            fail
              ? reject(new Error("chunk gone"))
              : resolve({ default: () => Object.assign(document.createElement("p"), { textContent: "workspace" }) });
        }),
    );
    dispose = render(() => <FriendsPane action={{ action: "friends" }} load={load} />, host);
    expect(host.textContent).toBe("Loading…");
    answer();
    await until(() => host.textContent!.includes("The operation could not be completed. Try again."));
    fail = false;
    (host.querySelector("button") as HTMLElement).click();
    expect(load).toHaveBeenCalledTimes(2);
    answer();
    await until(() => host.textContent === "workspace");
  });

  it("keeps a fault of the workspace inside the pane and draws it again on refresh", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let broken = true;
    const workspace = () => {
      if (broken) throw new Error("render fault");
      return Object.assign(document.createElement("p"), { textContent: "workspace" });
    };
    dispose = render(
      () => <FriendsPane action={{ action: "friends" }} load={async () => ({ default: workspace })} />,
      host,
    );
    await until(() => host.textContent!.includes("The operation could not be completed. Try again."));
    broken = false;
    (host.querySelector("button") as HTMLElement).click();
    await until(() => host.textContent === "workspace");
  });
});
