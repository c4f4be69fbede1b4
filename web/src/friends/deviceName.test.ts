import { describe, expect, it } from "vitest";
import { deviceDisplayName } from "./deviceName";

describe("a device's display name", () => {
  it.each([
    ["  Office PC  ", "Office PC"],
    ["Ann’s MacBook", "Ann’s MacBook"],
    ["版本 1.2.3", "版本 1.2.3"],
    ["x".repeat(64), "x".repeat(64)],
    ["😀".repeat(64), "😀".repeat(64)],
    ["cafe", "cafe"],
    ["a:b", "a:b"],
    ["", null],
    ["   ", null],
    ["x".repeat(65), null],
    ["Office\u0007PC", null],
    ["Office\u200bPC", null],
    ["dev-7f3a", null],
    ["192.168.1.20", null],
    ["pc-10.0.0.1-lab", null],
    ["::1", null],
    ["fe80::1%eth0", null],
    ["[fe80::1%25eth0]", null],
    ["[2001:db8::1]", null],
    ["0123456789abcdef0123456789ABCDEF", null],
    ["f".repeat(64), null],
    ["f".repeat(31), "f".repeat(31)],
    ["f".repeat(65), null],
  ])("%j shows as %j", (name, shown) => {
    expect(deviceDisplayName(name, "dev-7f3a")).toBe(shown);
  });

  it("treats a missing name as unnamed", () => {
    expect(deviceDisplayName(undefined, "d1")).toBeNull();
  });
});
