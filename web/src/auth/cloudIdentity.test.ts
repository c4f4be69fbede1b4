import { afterEach, describe, expect, it, vi } from "vitest";
import { loadAuth, tokenFor } from "../test-support/authKit";
import { identityFromToken } from "./cloudIdentity";

afterEach(() => vi.unstubAllGlobals());

describe("cloud identity", () => {
  it.each([
    [{ sub: "1001", iss: "acct", device_id: "d1" }, '["acct","1001","d1"]'],
    [{ sub: 42 }, '["","42",""]'],
    [{ sub: "1234567890123456789" }, '["","1234567890123456789",""]'],
    [{ sub: "12345678901234567890" }, null],
    [{ sub: "0123" }, null],
    [{ sub: "0" }, null],
    [{ sub: "12a" }, null],
    [{ sub: -5 }, null],
    [{ sub: 2 ** 60 }, null],
    [{ iss: "acct" }, null],
    [{ sub: "77", iss: "账户", device_id: 9 }, '["账户","77",""]'],
  ])("derives the identity of %j", (claims, key) => {
    expect(identityFromToken(tokenFor(claims))?.key ?? null).toBe(key);
  });

  it.each(["", "not-a-token", "a.%%%.c", "a.bnVsbA.c"])("finds no identity in %j", (token) => {
    expect(identityFromToken(token)).toBeNull();
  });

  it("starts a new generation on another identity and on sign-out, not on a refresh of the same one", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("{}")),
    );
    const auth = await loadAuth();
    const seen: Array<[string | null, number]> = [];
    auth.onCloudIdentityChange((key, generation) => seen.push([key, generation]));
    const start = auth.cloudIdentityGeneration();

    auth.accessTokenStore.set(tokenFor({ sub: "1001" }), 3600);
    auth.accessTokenStore.set(tokenFor({ sub: "1001" }, "-refreshed"), 3600);
    expect(auth.friendOwnerId()).toBe("1001");
    auth.accessTokenStore.set(tokenFor({ sub: "2002" }), 3600);
    expect(auth.cloudIdentityKey()).toBe('["","2002",""]');
    auth.accessTokenStore.clear();
    auth.accessTokenStore.clear();

    expect(seen).toEqual([
      ['["","1001",""]', start + 1],
      ['["","2002",""]', start + 2],
      [null, start + 3],
      [null, start + 4],
    ]);
    expect(auth.friendOwnerId()).toBeNull();
  });
});
