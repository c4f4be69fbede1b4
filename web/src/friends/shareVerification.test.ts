import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import {
  SHARE_GRACE_MS,
  SHARE_POLL_MS,
  type ShareVerificationDeps,
  createShareVerification,
} from "./shareVerification";

const URL_OK = "http://localhost:41234/#xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

function setup(over: Partial<ShareVerificationDeps> = {}) {
  const clock = createFakeClock();
  const statuses: string[] = [];
  const deps: ShareVerificationDeps = {
    beginShare: vi.fn(async () => ({ id: "s1", url: URL_OK, expiresAt: clock.now() + 10_000 })),
    shareStatus: vi.fn(async () => statuses.shift() ?? "pending"),
    open: vi.fn(async () => true),
    copy: vi.fn(async () => true),
    clock,
    errorKey: () => "friends.rate",
    completed: vi.fn(),
    abandoned: vi.fn(),
    ...over,
  };
  const flow = createRoot(() => createShareVerification(deps));
  return { clock, deps, flow, statuses };
}

const request = { peer: "18446744073709551615", duration: "permanent", locale: "en" } as const;

describe("sharing a device through the verification page", () => {
  it("asks for the share, opens the page, and ends when the daemon reports it completed", async () => {
    const { clock, deps, flow, statuses } = setup();
    statuses.push("pending", "completed");
    await flow.begin({ ...request, maxFileBytes: 1_073_741_824 });
    expect(deps.beginShare).toHaveBeenCalledWith({
      peer: "18446744073709551615",
      duration: "permanent",
      locale: "en",
      reception: { capability: "agent.session" },
      attachments: { maxFileBytes: 1_073_741_824 },
    });
    expect(deps.open).toHaveBeenCalledWith(URL_OK);
    expect(flow.state()).toMatchObject({ phase: "verifying", url: URL_OK, notice: "" });

    await clock.advance(SHARE_POLL_MS - 1);
    expect(deps.shareStatus).not.toHaveBeenCalled();
    await clock.advance(1);
    expect(deps.shareStatus).toHaveBeenCalledWith("s1");
    await clock.advance(SHARE_POLL_MS);
    expect(flow.state()).toMatchObject({ phase: "idle", notice: "friends.shared" });
    expect(deps.completed).toHaveBeenCalledTimes(1);
    await clock.advance(SHARE_POLL_MS * 5);
    expect(deps.shareStatus).toHaveBeenCalledTimes(2);
    expect(deps.abandoned).not.toHaveBeenCalled();
  });

  it("leaves out the file allowance when attachments are off", async () => {
    const { deps, flow } = setup();
    await flow.begin(request);
    expect(Object.keys((deps.beginShare as ReturnType<typeof vi.fn>).mock.calls[0][0])).not.toContain("attachments");
  });

  it("refuses a link of another form without opening or watching it", async () => {
    const { clock, deps, flow } = setup({
      beginShare: async () => ({ id: "s1", url: URL_OK.replace("/#", "/?a=1#"), expiresAt: clock.now() + 10_000 }),
    });
    await flow.begin(request);
    expect(flow.state()).toMatchObject({ phase: "idle", error: "friends.error" });
    await clock.advance(SHARE_POLL_MS * 3);
    expect(deps.open).not.toHaveBeenCalled();
    expect(deps.shareStatus).not.toHaveBeenCalled();
  });

  it("gives a share that stays pending up 45 seconds after its expiry", async () => {
    const { clock, deps, flow } = setup();
    const expiresAt = clock.now() + 10_000;
    await flow.begin(request);
    while (clock.now() <= expiresAt + SHARE_GRACE_MS - SHARE_POLL_MS) await clock.advance(SHARE_POLL_MS);
    expect(flow.state().phase).toBe("verifying");
    await clock.advance(SHARE_POLL_MS * 2);
    expect(flow.state()).toMatchObject({ phase: "idle", notice: "friends.verificationUnknown" });
    expect(deps.abandoned).toHaveBeenCalledTimes(1);
    expect(deps.completed).not.toHaveBeenCalled();
  });

  it.each([
    ["a failed share", async () => "failed"],
    ["an expired share", async () => "expired"],
    [
      "a failed poll",
      async () => {
        throw new Error("offline");
      },
    ],
  ])("reports %s as not completed", async (_, shareStatus) => {
    const { clock, deps, flow } = setup({ shareStatus });
    await flow.begin(request);
    await clock.advance(SHARE_POLL_MS);
    expect(flow.state()).toMatchObject({ phase: "idle", notice: "friends.verificationUnknown" });
    expect(deps.abandoned).toHaveBeenCalledTimes(1);
  });

  it("tells when the browser did not open or the link could not be copied, and reopens on request", async () => {
    const open = vi.fn(async () => false);
    const copy = vi.fn(async () => false);
    const { flow } = setup({ open, copy });
    await flow.begin(request);
    expect(flow.state().notice).toBe("friends.verifyOpenFailed");
    await flow.copyLink();
    expect(flow.state().notice).toBe("friends.verifyCopyFailed");
    copy.mockResolvedValueOnce(true);
    await flow.copyLink();
    expect(copy).toHaveBeenLastCalledWith(URL_OK);
    expect(flow.state().notice).toBe("friends.verifyCopied");
    await flow.reopen();
    expect(open).toHaveBeenCalledTimes(2);
    expect(flow.state()).toMatchObject({ phase: "verifying", notice: "friends.verifyOpenFailed" });
  });

  it("shows the service's error when the share cannot begin", async () => {
    const { flow } = setup({
      beginShare: async () => {
        throw new Error("limited");
      },
    });
    await flow.begin(request);
    expect(flow.state()).toMatchObject({ phase: "idle", error: "friends.rate" });
  });
});
