import { describe, expect, it } from "vitest";
import { attachmentErrorKey, fileKind, formatSize, limitInGiB, transferStateKey } from "./attachments";
import { FriendServiceError } from "../services/friends/serviceError";

describe("attachment words", () => {
  it("formats sizes at each unit's edges", () => {
    const cases: [number, string][] = [
      [0, "0 B"],
      [1023, "1023 B"],
      [1024, "1.0 KiB"],
      [1024 ** 2 - 1, "1024.0 KiB"],
      [1024 ** 2, "1.0 MiB"],
      [20 * 1024 ** 2 + 52_429, "20.1 MiB"],
      [1024 ** 3, "1.00 GiB"],
      [10 * 1024 ** 3, "10.00 GiB"],
    ];
    for (const [bytes, text] of cases) expect(formatSize(bytes), String(bytes)).toBe(text);
    expect([limitInGiB(10 * 1024 ** 3), limitInGiB(1024 ** 3), limitInGiB(1.5 * 1024 ** 3)]).toEqual([
      "10",
      "1",
      "1.5",
    ]);
  });

  it("types files by the extension after the last dot, in any case", () => {
    expect(fileKind("holiday.final.JPG")).toEqual({ kind: "image", mime: "image/jpeg" });
    expect(fileKind("clip.mov")).toEqual({ kind: "video", mime: "video/quicktime" });
    expect(fileKind("png")).toEqual({ kind: "file", mime: "application/octet-stream" });
    expect(fileKind("notes.png.txt")).toEqual({ kind: "file", mime: "application/octet-stream" });
  });

  it("maps error codes to texts with the first matching rule", () => {
    const cases: [string, string][] = [
      ["friend_attachment_cleared", "cleared"],
      ["friend_attachment_cache_in_use", "cacheInUse"],
      ["friend_attachment_stop_required", "stopRequired"],
      ["friend_attachment_cancelled_too_large", "cancelled"],
      ["friend_attachment_preview_too_large", "saveFirst"],
      ["friend_attachment_too_large", "tooLarge"],
      ["friend_attachment_source_changed_not_found", "sourceChanged"],
      ["friend_attachment_source_unavailable", "sourceMissing"],
      ["friend_attachment_permission_changed", "permissionDenied"],
      ["friend_attachment_not_shared", "unshared"],
      ["friend_outbox_full", "quota"],
      ["friend_disk_full", "diskFull"],
      ["friend_attachment_not_found", "missing"],
      ["friend_attachment_invalid_ack", "failedHint"],
      ["", "failedHint"],
    ];
    for (const [code, key] of cases)
      expect(attachmentErrorKey(new FriendServiceError(code)), code).toBe(`friendFiles.${key}`);
    expect(attachmentErrorKey(new Error("x"))).toBe("friendFiles.failedHint");
  });

  it("shows unknown or missing transfer states as waiting", () => {
    expect([transferStateKey("paused"), transferStateKey("exploded"), transferStateKey(undefined)]).toEqual([
      "friendFiles.paused",
      "friendFiles.waiting",
      "friendFiles.waiting",
    ]);
  });
});
