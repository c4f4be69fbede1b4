import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MarketEntry } from "../../services/daemon/extTypes";
import { ImageLoaderProvider } from "../imageLoader";
import { AppDetail } from "./AppDetail";
import { AppEdit } from "./AppEdit";
import type { AppsActions } from "./appsActions";
import { createCoverCache } from "./coverCache";

const app: MarketEntry = { id: "notes", name: "Notes", iconUrl: "https://m.example/api/plugins/notes/icon" };
const loader = {
  daemonUrlFor: (src: string) => `http://daemon.test/asset?${src}`,
  fetchImage: () => new Promise<Blob>(() => {}),
  appIconUrl: () => undefined,
};
const actions: AppsActions = {
  busyId: () => null,
  feedback: () => new Map(),
  openability: () => "none",
  install: async () => {},
  update: async () => {},
  uninstall: async () => {},
  open: async () => {},
  unpublish: async () => true,
};

let dispose: (() => void) | undefined;
beforeEach(() => {
  vi.stubGlobal("requestAnimationFrame", (run: () => void) => setTimeout(run, 0));
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  vi.unstubAllGlobals();
});

function mount(view: () => unknown) {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <ImageLoaderProvider value={loader}>{view() as never}</ImageLoaderProvider>, host);
  return host;
}

describe("detail page reviews", () => {
  it("focuses the composer when asked, refuses a review without stars, then sends the trimmed text", async () => {
    const client = {
      fetchAppReviews: vi.fn(async () => ({
        total: 25,
        items: [{ user_id: "u-1234567890abc", score: 4, comment: "<b>fine</b>", created_at: "2026-12-01 08:00:00" }],
      })),
      submitAppReview: vi.fn(async () => ({ ok: true as const })),
      fetchTipSummary: async () => ({ count: 1200, total_points: 34000, tippers: 1 }),
    };
    const covers = createRoot(() => createCoverCache(async () => []));
    const host = mount(() => (
      <AppDetail
        entry={app}
        actions={actions}
        client={client}
        covers={covers}
        iconVersion={0}
        now={() => Date.now()}
        backLabel="All Apps"
        focusReviews
        onBack={() => {}}
      />
    ));
    const text = host.querySelector<HTMLTextAreaElement>(".apps-review-composer textarea")!;
    await vi.waitFor(() => expect(document.activeElement).toBe(text));
    await vi.waitFor(() => expect(host.querySelector(".apps-review-comment")?.textContent).toBe("<b>fine</b>"));
    expect(host.querySelector(".apps-review-user")!.textContent).toBe("用户 u-1234…");
    expect(host.querySelector(".apps-tip-chip")!.textContent).toBe("1,200 人打赏 · 累计 34,000 积分");
    expect(host.querySelector(".apps-detail-reviews-note")!.textContent).toBe("共 25 条评论，当前显示最近 1 条");

    const submit = host.querySelector<HTMLButtonElement>(".apps-review-submit")!;
    submit.click();
    expect(host.querySelector(".apps-review-note")!.textContent).toBe("请先选择评分");
    expect(client.submitAppReview).not.toHaveBeenCalled();

    host.querySelector<HTMLButtonElement>('.apps-review-stars [aria-label="4"]')!.click();
    text.value = "  good  ";
    text.dispatchEvent(new Event("input", { bubbles: true }));
    submit.click();
    await vi.waitFor(() => expect(host.querySelector(".apps-review-note")!.textContent).toBe("评价已提交"));
    expect(client.submitAppReview).toHaveBeenCalledWith("notes", 4, "good");
    expect(client.fetchAppReviews).toHaveBeenCalledTimes(2);
    expect(text.value).toBe("");
  });
});

describe("edit page", () => {
  it("deletes the cover only on a second click, and a new icon is fetched with a raised version", async () => {
    let shots: unknown[] = [{ id: "shot-7", url: "https://m.example/api/plugins/notes/screenshots/0" }];
    const covers = createRoot(() => createCoverCache(async () => shots));
    const client = {
      uploadAppIcon: vi.fn(async () => ({ ok: true as const, url: undefined })),
      uploadScreenshot: vi.fn(async () => ({ ok: false as const, message: "too big" })),
      deleteScreenshot: vi.fn(async () => {
        shots = [];
        return { ok: true };
      }),
      readAppAccess: async () => ({ status: 503 }),
      changeAppAccess: async () => ({ status: 503 }),
    };
    const toast = vi.fn();
    const changed = vi.fn();
    let version = 0;
    const host = mount(() => (
      <AppEdit
        entry={app}
        client={client}
        covers={covers}
        iconVersion={version}
        busy={false}
        toast={toast}
        onIconChanged={() => (version += 1)}
        onChanged={changed}
        onUnpublish={() => {}}
        onBack={() => {}}
      />
    ));
    const del = () => host.querySelector<HTMLButtonElement>(".apps-edit-delete-cover")!;
    await vi.waitFor(() => expect(del()).not.toBeNull());
    del().click();
    expect([del().classList.contains("is-armed"), del().textContent]).toEqual([true, "确认删除封面？"]);
    expect(client.deleteScreenshot).not.toHaveBeenCalled();
    del().click();
    await vi.waitFor(() => expect(host.querySelector(".apps-edit-drop")).not.toBeNull());
    expect(client.deleteScreenshot).toHaveBeenCalledWith("notes", "shot-7");
    expect(toast).toHaveBeenCalledWith("封面已删除", "success");
    expect(changed).toHaveBeenCalledOnce();

    const pick = (selector: string) => {
      const input = host.querySelector<HTMLInputElement>(selector)!;
      Object.defineProperty(input, "files", { value: [new File(["x"], "a.png")], configurable: true });
      input.dispatchEvent(new Event("change"));
    };
    pick(".apps-edit-drop input");
    await vi.waitFor(() => expect(toast).toHaveBeenLastCalledWith("too big", "error"));
    pick(".apps-edit-icon input");
    await vi.waitFor(() => expect(toast).toHaveBeenLastCalledWith("图标已更新", "success"));
    expect(version).toBe(1);
  });
});
