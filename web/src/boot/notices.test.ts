import { afterEach, describe, expect, it, vi } from "vitest";
import { toasts } from "../ui/toast";
import { handleExtensionNotice } from "./notices";

afterEach(() => vi.restoreAllMocks());

describe("daemon notices", () => {
  it.each([
    [
      { level: "error", text: "引擎崩溃" },
      { level: "error", text: "引擎崩溃" },
    ],
    [
      { level: "warning", text: "磁盘将满", kind: "auth.link" },
      { level: "warning", text: "磁盘将满" },
    ],
    [{ text: "provider.respawn" }, { level: "info", text: "提供商配置已更新，正在重新连接…" }],
    [
      { kind: "auth.link", text: "https://login.test/x" },
      { level: "info", text: "https://login.test/x" },
    ],
  ])("%j shows %j", (notice, toast) => {
    handleExtensionNotice({ type: "ext.notice", ...notice });
    expect(toasts().at(-1)).toMatchObject(toast);
  });

  it("anything else goes to the console; notices without a text are ignored", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const before = toasts().length;
    handleExtensionNotice({ type: "ext.notice", level: "info", text: "synced" });
    handleExtensionNotice({ type: "ext.notice", level: "error" });
    handleExtensionNotice({ type: "ext.installed", text: "x", level: "error" });
    expect(info).toHaveBeenCalledWith("[ext-notice] synced");
    expect(info).toHaveBeenCalledTimes(1);
    expect(toasts().length).toBe(before);
  });
});
