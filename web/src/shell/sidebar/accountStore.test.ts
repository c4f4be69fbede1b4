import { describe, expect, it } from "vitest";
import { avatarUrl } from "./accountStore";
import { inviteBankName } from "./memoryInvites";

describe("account row", () => {
  it.each([
    ["https://cdn.example/a.png", 0, "https://cdn.example/a.png"],
    ["https://cdn.example/a.png", 3, "https://cdn.example/a.png?v=3"],
    ["https://cdn.example/a.png?v=1&size=64", 2, "https://cdn.example/a.png?size=64&v=2"],
    ["https://cdn.example/a.png?vv=1#top", 5, "https://cdn.example/a.png?vv=1&v=5#top"],
    ["", 4, ""],
  ])("avatar %s with counter %i is %s", (url, version, expected) => {
    expect(avatarUrl(url, version)).toBe(expected);
  });

  it.each([
    [{ id: "u1:notes", mission: "Team notes" }, "Team notes"],
    [{ id: "u1:notes:2024", mission: "" }, "notes:2024"],
    [{ id: "plain", mission: "" }, "plain"],
  ])("an invitation to %j names its bank %s", (invite, name) => {
    expect(inviteBankName({ owner: "o", role: "read", createdAt: "", ...invite })).toBe(name);
  });
});
