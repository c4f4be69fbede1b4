import { describe, expect, it } from "vitest";
import { avatarSource } from "./avatarUrl";

const ACCOUNT = "http://127.0.0.1:4100";

describe("an avatar's source", () => {
  it.each([
    ["https://cdn.example/a.png", "https://cdn.example/a.png"],
    ["http://127.0.0.1:4100/api/v1/public/users/7/avatar", "http://127.0.0.1:4100/api/v1/public/users/7/avatar"],
    ["/api/v1/public/users/7/avatar", "http://127.0.0.1:4100/api/v1/public/users/7/avatar"],
    ["http://127.0.0.1:4101/a.png", null],
    ["http://cdn.example/a.png", null],
    ["//cdn.example/a.png", null],
    ["https://user:pw@cdn.example/a.png", null],
    ["https://user@cdn.example/a.png", null],
    ["http://u@127.0.0.1:4100/a.png", null],
    ["data:image/png;base64,AAAA", null],
    ["javascript:alert(1)", null],
    ["a.png", null],
    ["", null],
    [undefined, null],
  ])("%j loads %j", (url, source) => {
    expect(avatarSource(url, ACCOUNT)).toBe(source);
  });
});
