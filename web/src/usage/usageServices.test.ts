import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { json, stubFetch } from "../test-support/stubFetch";
import { loadAuth, tokenFor } from "../test-support/authKit";

const POOL = { rows: [{ statement_id: 1 }], tailCursor: "", hasMore: false, coveredUntil: null };

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("usage caches and the sign-in", () => {
  test("signing out forgets the billing caches; a new access token or identity does not", async () => {
    stubFetch(() => json({ ok: true }));
    const auth = await loadAuth();
    const { createUsageServices } = await import("./usageServices");
    const stop = new AbortController();
    const { cache } = createUsageServices(stop.signal);
    auth.initDesktopSession("sess-1");
    cache.writePool("7", POOL as never);
    cache.write("stats.week", { byModel: [], byDayModel: [], totals: {} });

    // The first access token of a start, then another account's: the identity changes twice.
    auth.updateCloudIdentity(tokenFor({ sub: "7", iss: "vask" }));
    auth.updateCloudIdentity(tokenFor({ sub: "8", iss: "vask" }));
    expect(cache.readPool("7")).toEqual(POOL);

    auth.clearDesktopSession();
    expect(cache.readPool("7")).toBeUndefined();
    expect(localStorage.getItem("vask.usage.billing.7")).toBeNull();
    expect(localStorage.getItem("vask.usage.billing-uid-last")).toBeNull();
    expect(cache.read("stats.week")).toBeDefined();

    // Once the page is gone its cache no longer listens.
    stop.abort();
    cache.writePool("9", POOL as never);
    auth.clearDesktopSession();
    expect(localStorage.getItem("vask.usage.billing.9")).not.toBeNull();
  });
});
