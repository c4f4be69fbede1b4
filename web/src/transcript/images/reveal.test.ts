import { describe, expect, it } from "vitest";
import type { AttachmentRecord } from "../../sessions/types";
import { REVEAL_CONNECTION_CHANGED, REVEAL_NOT_LOCAL, canReveal, revealRefusal } from "./reveal";

const record = (path: string, sha256 = "a".repeat(64)): AttachmentRecord => ({
  mime: "image/png",
  path,
  name: "x.png",
  size: 1,
  sha256,
  assetId: sha256,
  url: "",
});
const local = { engine: "http://127.0.0.1:5231", daemon: "http://localhost:5230" };

describe("revealing an attachment's folder", () => {
  it.each([
    [record("/home/u/x.png"), true],
    [record("C:\\Users\\u\\x.png"), true],
    [record("x.png"), false],
    [record("~/x.png"), false],
    [record("/home/u/x.png", "A".repeat(64)), false],
    [record("/home/u/x.png", "a".repeat(63)), false],
  ])("offers the entry for %j: %s", (image, offered) => expect(canReveal(image)).toBe(offered));

  it.each([
    ["local and unchanged", local, local, null],
    [
      "IPv6 loopback",
      { engine: "http://[::1]:5231", daemon: "http://[::1]:5230" },
      { engine: "http://[::1]:5231", daemon: "http://[::1]:5230" },
      null,
    ],
    ["a remote engine", { ...local, engine: "https://engine.example.com" }, local, REVEAL_NOT_LOCAL],
    ["a daemon that is not http", { ...local, daemon: "file:///tmp" }, local, REVEAL_NOT_LOCAL],
    ["an engine that moved", local, { ...local, engine: "http://127.0.0.1:6000" }, REVEAL_CONNECTION_CHANGED],
    ["a daemon that moved away", local, { ...local, daemon: "http://10.0.0.2:5230" }, REVEAL_CONNECTION_CHANGED],
  ])("%s", (_name, shownWith, now, refusal) => expect(revealRefusal(shownWith, now)).toBe(refusal));
});
