import { describe, expect, it } from "vitest";
import { isVerificationUrl } from "./shareUrl";

const FRAGMENT = "#AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

describe("a share's verification link", () => {
  it.each([
    [`http://localhost:8080/${FRAGMENT}`, true],
    [`http://localhost:8080/${FRAGMENT.slice(0, -1)}_`, true],
    [`http://localhost:8080/${FRAGMENT}A`, false],
    [`http://localhost:8080/${FRAGMENT.slice(0, -1)}`, false],
    [`http://localhost:8080/${FRAGMENT.slice(0, -1)}=`, false],
    ["http://localhost:8080/", false],
    [`http://localhost:8080/?x=1${FRAGMENT}`, false],
    [`http://localhost:8080/?${FRAGMENT}`, false],
    [`http://localhost/${FRAGMENT}`, false],
    [`http://localhost:80/${FRAGMENT}`, false],
    [`http://user:pw@localhost:8080/${FRAGMENT}`, false],
    [`http://@localhost:8080/${FRAGMENT}`, false],
    [`http://localhost:8080/confirm${FRAGMENT}`, false],
    [`https://localhost:8080/${FRAGMENT}`, false],
    [`http://127.0.0.1:8080/${FRAGMENT}`, false],
    [`http://localhost.evil.example:8080/${FRAGMENT}`, false],
    ["not a url", false],
  ])("%s is accepted: %s", (url, accepted) => {
    expect(isVerificationUrl(url)).toBe(accepted);
  });
});
