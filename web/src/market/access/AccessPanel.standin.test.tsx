import { render } from "solid-js/web";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { changeAppAccess, readAppAccess } from "../../services/daemon/appAccess";
import { signInAtStandin, useDesktopInfo, useStandin } from "../../test-support/standin";
import { AccessPanel } from "./AccessPanel";
import { createAccessPanelStore } from "./accessPanelStore";

// The access panel against the stand-in daemon: what a user sees and clicks, over real requests.

const daemon = useStandin("daemon");
let dispose: (() => void) | undefined;

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeAll(async () => {
  daemon.role.extensions.reset();
  daemon.role.appAccess.reset();
  await signInAtStandin(daemon.url);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function mount(id: string) {
  const onChanged = vi.fn();
  const host = document.body.appendChild(document.createElement("div"));
  dispose = render(() => {
    const store = createAccessPanelStore({ id, client: { readAppAccess, changeAppAccess }, onChanged });
    return <AccessPanel store={store} />;
  }, host);
  const q = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector);
  return { host, q, onChanged };
}

describe("AccessPanel", () => {
  it("grants by phone, clears the input, revokes, and switches to public", async () => {
    const { q, host, onChanged } = mount("my-ledger");
    await expect.poll(() => q('[data-visibility="private"]')?.getAttribute("aria-pressed")).toBe("true");
    expect(q("h4")!.textContent).toBe("已授权用户（0）");

    const input = q<HTMLInputElement>('input[type="tel"]')!;
    input.value = "13800000002";
    input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    q<HTMLButtonElement>('.vask-app-access-invite button[type="submit"]')!.click();
    await expect.poll(() => q('[role="status"]')?.textContent).toBe("已添加授权");
    expect(input.value).toBe("");
    expect(q("h4")!.textContent).toBe("已授权用户（1）");

    q<HTMLButtonElement>('[aria-label="移除 周一舟 138****0002"]')!.click();
    await expect.poll(() => q('[role="status"]')?.textContent).toBe("已移除该用户的授权");
    expect(host.textContent).toContain("暂无授权用户");

    q<HTMLButtonElement>('[data-visibility="public"]')!.click();
    await expect.poll(() => q('[data-visibility="public"]')?.getAttribute("aria-pressed")).toBe("true");
    expect(q('[data-visibility="public"]')!.textContent).toMatch(/^✓ 公开/);
    expect(onChanged).toHaveBeenCalledTimes(3);
  });

  it("words the owner refusal and offers a retry", async () => {
    const { q } = mount("weather-glance");
    await expect.poll(() => q('[role="alert"]')?.textContent).toBe("只有应用作者可以管理访问权限 重试");
  });
});
