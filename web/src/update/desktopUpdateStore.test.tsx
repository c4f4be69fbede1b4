import { createRoot } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DesktopUpdateCheck } from "../native/commands";
import type { TextStorage } from "../native/storage";
import { type FakeClock, createFakeClock } from "../test-support/fakeClock";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { shellUpdateClient } from "./desktopUpdateClient";
import { DesktopUpdateNotice } from "./DesktopUpdateNotice";
import {
  AUTO_RESULT_MS,
  CHECK_EVERY_MS,
  CHECK_REQUESTED_EVENT,
  DesktopUpdateProvider,
  type DesktopUpdateStore,
  FIRST_CHECK_MS,
  SKIPPED_VERSION_KEY,
  createDesktopUpdateStore,
} from "./desktopUpdateStore";

// The update notice's store against a fake shell's three commands and its progress event, on a
// fake clock.

const EVENT = "vask://desktop-update";
const available: DesktopUpdateCheck = {
  status: "available",
  currentVersion: "1.0.25 ",
  update: {
    version: "1.0.26",
    currentVersion: "1.0.25",
    body: "## 更新内容\nhttps://example.com",
    date: "2025-06-01 9:05:00.0 +00:00:00",
    target: "linux-x86_64",
    downloadUrl: "https://r.example/p",
  },
  message: null,
};
const progress = (downloaded: number | null, total: number | null) => ({
  status: "downloading",
  version: "1.0.26",
  downloaded,
  total,
  message: null,
});

let clock: FakeClock;
let shell: ReturnType<typeof installFakeShell>;
let answers: Record<string, () => unknown>;
let diagnostics: Array<{ message: string; level: string; service: string }>;
let storage: TextStorage & { map: Map<string, string> };
let store: DesktopUpdateStore;
let cleanups: Array<() => void>;
const flush = () => clock.advance(0);
const calls = (command: string) => shell.invoke.mock.calls.filter(([c]) => c === command).length;

beforeEach(async () => {
  clock = createFakeClock();
  answers = {
    desktop_check_update: () => available,
    desktop_install_update: () => null,
    desktop_cancel_update: () => null,
  };
  shell = installFakeShell({
    desktop_check_update: () => answers.desktop_check_update(),
    desktop_install_update: () => answers.desktop_install_update(),
    desktop_cancel_update: () => answers.desktop_cancel_update(),
  });
  diagnostics = [];
  const map = new Map<string, string>();
  storage = { map, readText: (k) => map.get(k), writeText: (k, v) => void map.set(k, v) };
  cleanups = [];
  store = createRoot((dispose) => {
    cleanups.push(dispose);
    return createDesktopUpdateStore({
      client: shellUpdateClient,
      clock,
      storage,
      record: (message, level, service) => diagnostics.push({ message, level, service }),
      target: window,
    });
  });
  cleanups.push(store.mount());
  await flush();
});

afterEach(() => {
  for (const c of cleanups.reverse()) c();
  removeFakeShell();
});

describe("schedule and automatic checks", () => {
  it("checks silently after start and every ten minutes, and stops when unmounted", async () => {
    await clock.advance(FIRST_CHECK_MS - 1);
    expect(calls("desktop_check_update")).toBe(0);
    await clock.advance(1);
    expect(calls("desktop_check_update")).toBe(1);
    expect(store.notice()).toBeNull();
    expect(store.offeredUpdate()?.version).toBe("1.0.26");
    await clock.advance(CHECK_EVERY_MS);
    expect(calls("desktop_check_update")).toBe(2);

    answers.desktop_check_update = () => Promise.reject("检查更新失败: Could not connect: Connection refused");
    await clock.advance(CHECK_EVERY_MS);
    expect(store.notice()).toBeNull();
    expect(diagnostics).toEqual([
      {
        message: "desktop updater check failed: 暂时无法连接更新服务，请检查网络后重试。",
        level: "warn",
        service: "updater",
      },
    ]);

    for (const c of cleanups.splice(0)) c();
    await clock.advance(CHECK_EVERY_MS * 2);
    shell.fire(EVENT, progress(1, 2));
    window.dispatchEvent(new CustomEvent(CHECK_REQUESTED_EVENT, { detail: { manual: true } }));
    await flush();
    expect(calls("desktop_check_update")).toBe(3);
    expect(store.notice()).toBeNull();
  });

  it("an update found automatically is installed silently by the automatic button, without a second check", async () => {
    await clock.advance(FIRST_CHECK_MS);
    expect(store.autoButton.label()).toBe("自动更新");
    await store.autoButton.click();
    await flush();
    expect(calls("desktop_check_update")).toBe(1);
    expect(calls("desktop_install_update")).toBe(1);
    expect(store.busy()).toBe(true);
    expect(store.autoButton.label()).toBe("下载中…");
    shell.fire(EVENT, progress(5_242_880, 10_485_760 * 3));
    expect(store.notice()).toBeNull();
    expect(store.autoButton.label()).toBe("16.67%");
    expect(store.autoButton.disabled()).toBe(true);
    shell.fire(EVENT, { status: "installed", version: null, downloaded: null, total: null, message: null });
    expect(store.notice()).toMatchObject({
      tone: "success",
      title: "更新已安装",
      message: "Vask 即将重启以完成更新。",
    });
  });

  it("the automatic button shows its check's result for a while", async () => {
    answers.desktop_check_update = () => ({ ...available, status: "none", update: null });
    await store.autoButton.click();
    expect(store.autoButton.label()).toBe("已是最新");
    await clock.advance(AUTO_RESULT_MS);
    expect(store.autoButton.label()).toBe("自动更新");
    answers.desktop_check_update = () => ({ ...available, status: "disabled", update: null });
    await store.autoButton.click();
    expect(store.autoButton.label()).toBe("检查失败，点击重试");
  });
});

describe("manual check", () => {
  const requestCheck = async () => {
    window.dispatchEvent(new CustomEvent(CHECK_REQUESTED_EVENT, { detail: { manual: true } }));
    await flush();
  };

  it.each<[string, () => unknown, object]>([
    [
      "available",
      () => available,
      {
        tone: "info",
        title: "发现新版本 1.0.26",
        message: "当前版本 1.0.25，可立即下载并安装。",
        details: "发布时间：2025-06-01 9:05",
        primaryLabel: "立即更新",
        secondaryLabel: "稍后",
        skipLabel: "跳过此版本",
      },
    ],
    [
      "none",
      () => ({ ...available, status: "none", update: null }),
      { tone: "success", title: "已是最新版本", message: "当前版本 1.0.25 ，暂无可用更新。", secondaryLabel: "知道了" },
    ],
    [
      "disabled in development",
      () => ({ status: "disabled", currentVersion: "1.0.25", update: null, message: "开发环境不启用桌面端更新。" }),
      { tone: "muted", title: "暂不支持检查更新", message: "开发环境不启用桌面端更新。", primaryLabel: null },
    ],
    [
      "failed",
      () => Promise.reject("初始化更新器失败: malformed minisign public key"),
      { tone: "error", title: "检查更新失败", message: "更新包签名校验失败，已停止安装。", secondaryLabel: "知道了" },
    ],
  ])("%s", async (_, answer, expected) => {
    answers.desktop_check_update = answer;
    await requestCheck();
    expect(store.notice()).toMatchObject(expected);
    expect(store.busy()).toBe(false);
  });

  it("a check is not an install: the frame's update button stays while one runs", async () => {
    let answer!: (value: DesktopUpdateCheck) => void;
    answers.desktop_check_update = () => new Promise((resolve) => (answer = resolve));
    const checking = store.check(true);
    await flush();
    expect(store.busy()).toBe(true);
    expect(store.installing()).toBe(false);
    answer(available);
    await checking;
    expect(store.installing()).toBe(false);
  });

  it("skipping writes the version and forgets the offer", async () => {
    await requestCheck();
    store.skip();
    expect(storage.map.get(SKIPPED_VERSION_KEY)).toBe("1.0.26");
    expect(store.offeredUpdate()).toBeNull();
    expect(store.notice()).toBeNull();
  });
});

describe("install", () => {
  it("follows the events: size without total, percentage with it, installing, then an error", async () => {
    store.primary();
    await flush();
    expect(store.installing()).toBe(true);
    expect(store.notice()).toMatchObject({
      title: "正在下载更新",
      message: "准备下载更新包...",
      secondaryLabel: "取消",
    });
    shell.fire(EVENT, progress(0, null));
    expect(store.notice()?.message).toBe("已下载 0%");
    shell.fire(EVENT, progress(5_242_880, null));
    expect(store.notice()).toMatchObject({ title: "正在下载 1.0.26", message: "已下载 5.0 MB" });
    expect(store.progressBar()).toBeNull();
    shell.fire(EVENT, progress(5_242_880, 10_485_760));
    expect(store.notice()?.message).toBe("已下载 50%");
    expect(store.progressBar()).toBe(50);
    shell.fire(EVENT, {
      status: "installing",
      version: null,
      downloaded: null,
      total: null,
      message: "下载完成，正在安装更新。",
    });
    expect(store.notice()).toMatchObject({
      title: "正在安装更新",
      message: "下载完成，正在替换应用文件...",
      secondaryLabel: null,
    });
    expect(store.progressBar()).toBeNull();
    shell.fire(EVENT, {
      status: "error",
      version: null,
      downloaded: null,
      total: null,
      message: "下载更新失败: signature verification failed for the package",
    });
    expect(store.notice()).toMatchObject({
      tone: "error",
      title: "更新失败",
      message: "更新包签名校验失败，已停止安装。",
      primaryLabel: "重试",
      secondaryLabel: "稍后",
    });
    expect(store.busy()).toBe(false);
    expect(store.installing()).toBe(false);
  });

  it("a rejected install shows 重试, enabled", async () => {
    answers.desktop_install_update = () => Promise.reject("更新下载正在进行中。");
    const host = document.createElement("div");
    document.body.append(host);
    cleanups.push(
      render(
        () => (
          <DesktopUpdateProvider value={store}>
            <DesktopUpdateNotice />
          </DesktopUpdateProvider>
        ),
        host,
      ),
      () => host.remove(),
    );
    store.primary();
    await flush();
    expect(store.notice()).toMatchObject({ tone: "error", title: "更新失败", message: "更新下载正在进行中。" });
    expect(diagnostics.at(-1)).toEqual({
      message: "desktop updater install failed: 更新下载正在进行中。",
      level: "error",
      service: "updater",
    });
    const retry = [...host.querySelectorAll("button")].find((b) => b.textContent === "重试");
    expect(retry?.disabled).toBe(false);
    expect(host.querySelector(".vask-update-notice--error")).not.toBeNull();
  });

  it("cancelling during a download: success, then a failure", async () => {
    store.primary();
    await flush();
    shell.fire(EVENT, progress(1024, 4096));
    await store.secondary();
    expect(calls("desktop_cancel_update")).toBe(1);
    expect(store.notice()).toMatchObject({ tone: "muted", title: "已取消更新", message: "已停止下载更新包。" });
    expect(store.busy()).toBe(false);

    store.primary();
    await flush();
    shell.fire(EVENT, progress(1024, 4096));
    answers.desktop_cancel_update = () => Promise.reject("更新正在安装，无法取消。");
    await store.secondary();
    expect(store.notice()).toMatchObject({ tone: "error", title: "取消更新失败", message: "更新正在安装，无法取消。" });
    expect(diagnostics.at(-1)).toMatchObject({
      message: "desktop updater cancel failed: 更新正在安装，无法取消。",
      level: "warn",
    });
  });
});
