import { describe, expect, it } from "vitest";
import { friendlyUpdateError, progressText, releaseNotesLine, wholePercent } from "./desktopUpdateText";

describe("friendlyUpdateError", () => {
  const fallback = "安装更新时发生错误，请稍后重试。";
  it.each([
    ["", fallback],
    ["   ", fallback],
    [null, fallback],
    ["当前已是最新版本。", "当前已是最新版本。"],
    [" 开发环境不启用桌面端更新。 ", "开发环境不启用桌面端更新。"],
    ["下载更新失败: signature verification failed for the package", "更新包签名校验失败，已停止安装。"],
    [new Error("Minisign: bad key"), "更新包签名校验失败，已停止安装。"],
    ["安装更新失败: cannot replace /opt/vask: Read-only file system", expect.stringContaining("只读安装镜像")],
    ["mkdir: EROFS", expect.stringContaining("只读安装镜像")],
    [
      "安装更新失败: cannot create a staging folder beside /usr/bin: Permission denied",
      "没有足够权限安装更新，请重新打开 Vask 后再试。",
    ],
    ["检查更新失败: Could not connect: Connection refused", "暂时无法连接更新服务，请检查网络后重试。"],
    [{ message: "request timed out" }, "暂时无法连接更新服务，请检查网络后重试。"],
    ["x".repeat(121), `${"x".repeat(120)}...`],
    ["更新下载正在进行中。", "更新下载正在进行中。"],
  ])("%j gives %j", (error, expected) => {
    expect(friendlyUpdateError(error, fallback)).toEqual(expected);
  });
});

describe("progress", () => {
  it.each([
    [0, null, "0%", null],
    [5_242_880, null, "5.0 MB", null],
    [5_242_880, 10_485_760, "50%", 50],
    [999, 1000, "99%", 99],
    [2000, 1000, "100%", 100],
    [5_242_880, 0, "5.0 MB", null],
  ])("%d of %s", (downloaded, total, text, whole) => {
    expect(progressText(downloaded, total)).toBe(text);
    expect(wholePercent(downloaded, total)).toBe(whole);
  });
});

describe("releaseNotesLine", () => {
  it.each([
    [{ body: "## 更新内容\nhttps://example.com/notes", date: null }, null],
    [{ body: "## 更新内容\nhttps://example.com/notes", date: "2025-06-01T09:05:00Z" }, "发布时间：2025-06-01 09:05"],
    [{ body: null, date: "2025-06-01 9:05:00.0 +00:00:00" }, "发布时间：2025-06-01 9:05"],
    [{ body: null, date: "June" }, "发布时间：June"],
    [
      {
        body: "# Release Notes\r\n- **Faster** [start](https://x.test)\n2) <b>fix</b> &amp; &#x41;&#66; &copy;",
        date: null,
      },
      "更新说明：Faster start；fix & AB &copy;",
    ],
    [{ body: `- ${"长".repeat(100)}`, date: null }, `更新说明：${"长".repeat(96)}...`],
  ])("%j", (update, expected) => {
    expect(releaseNotesLine(update)).toBe(expected);
  });
});
