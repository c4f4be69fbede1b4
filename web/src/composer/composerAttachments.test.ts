import { describe, expect, it } from "vitest";
import { attachmentErrorToast } from "./composerAttachments";

describe("attachment failures as toasts", () => {
  const file = new File(["x"], "report.pdf");
  it.each<[string, File | undefined, { text: string; level: string }]>([
    ["attachment.full", undefined, { text: "最多添加 6 个附件", level: "warning" }],
    ["attachment.too_large", file, { text: "文件超过500MB，无法添加：report.pdf", level: "warning" }],
    ["attachment.invalid_ack", file, { text: "添加附件失败：report.pdf", level: "error" }],
    ["attachment.read_failed", undefined, { text: "添加附件失败", level: "error" }],
  ])("%s", (code, named, expected) => {
    expect(attachmentErrorToast(new Error(code), named)).toEqual(expected);
  });
});
