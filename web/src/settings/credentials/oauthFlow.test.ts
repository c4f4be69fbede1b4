import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { AgentApiError } from "../../services/agent/errors";
import { createFakeClock } from "../../test-support/fakeClock";
import { type DependencyView, OAUTH_POLL_MS, createOAuthFlow, openableUrl } from "./oauthFlow";

function setup(start: () => Promise<unknown>, statuses: unknown[] = []) {
  const clock = createFakeClock();
  const [bun, setBun] = createSignal<DependencyView | undefined>({ state: "ready" });
  const client = {
    startProviderOauth: vi.fn(start),
    getProviderOauthStatus: vi.fn(async () => statuses.shift() ?? { state: "waiting" }),
    submitProviderOauthCode: vi.fn(async () => ({ state: "completed" })),
    cancelProviderOauth: vi.fn(async () => ({})),
  };
  const onCompleted = vi.fn();
  const onClosed = vi.fn();
  const onDependencyRefused = vi.fn();
  let dispose!: () => void;
  const flow = createRoot((d) => {
    dispose = d;
    return createOAuthFlow({
      client,
      clock,
      providerId: "p",
      dependency: (id) => (id === "bun" ? bun() : undefined),
      onCompleted,
      onClosed,
      onDependencyRefused,
    });
  });
  return { clock, client, flow, setBun, onCompleted, onClosed, onDependencyRefused, dispose };
}

describe("OAuth sign-in", () => {
  it("polls a waiting start every two seconds until it completes, then reports and closes", async () => {
    const { clock, client, flow, onCompleted, onClosed } = setup(
      async () => ({ state: "waiting", verificationUrl: "https://auth.example/v", userCode: "AB-12" }),
      [{ state: "waiting" }, { state: "completed" }],
    );
    expect(flow.phase()).toBe("starting");
    await flow.start();
    expect(flow.phase()).toBe("waiting");
    await clock.advance(OAUTH_POLL_MS - 1);
    expect(client.getProviderOauthStatus).not.toHaveBeenCalled();
    await clock.advance(1);
    await clock.advance(OAUTH_POLL_MS);
    expect(onCompleted).toHaveBeenCalledOnce();
    expect(onClosed).toHaveBeenCalledOnce();
    await clock.advance(OAUTH_POLL_MS * 3);
    expect(client.getProviderOauthStatus).toHaveBeenCalledTimes(2);
  });

  it("asks for the manual code, sends it trimmed and handles the answer like a status", async () => {
    const { client, flow, onCompleted } = setup(async () => ({ state: "waiting", needsManualCode: true }));
    await flow.start();
    expect(flow.phase()).toBe("manual");
    await flow.submitCode("  code-1 \n");
    expect(client.submitProviderOauthCode).toHaveBeenCalledWith("p", "code-1");
    expect(onCompleted).toHaveBeenCalledOnce();
  });

  it("waits on a start refused for the dependency and starts again by itself once it is ready", async () => {
    let refuse = true;
    const { clock, client, flow, setBun, onDependencyRefused } = setup(async () => {
      if (refuse) throw new AgentApiError(409, { code: "dep.pending", message: "preparing", tond: { depPercent: 40 } });
      return { state: "waiting" };
    });
    setBun({ state: "downloading", percent: 35 });
    await flow.start();
    expect(flow.gate()).toEqual({ kind: "waiting", percent: 40 });
    expect(flow.error()).toBe("");
    expect(onDependencyRefused).toHaveBeenCalledOnce();

    refuse = false;
    setBun({ state: "ready" });
    await clock.settle();
    expect(client.startProviderOauth).toHaveBeenCalledTimes(2);
    expect(flow.gate()).toEqual({ kind: "open" });
    expect(flow.phase()).toBe("waiting");
  });

  it("does not start again while the store still calls a refused dependency ready", async () => {
    const { clock, client, flow } = setup(async () => ({ code: "dep.pending", depId: "bun", depPercent: 5 }));
    await flow.start();
    await clock.settle();
    await clock.settle();
    expect(client.startProviderOauth).toHaveBeenCalledTimes(2);
  });

  it("shows a failed dependency as failed, and other failures as their message", async () => {
    const failed = setup(async () => Promise.reject(new AgentApiError(409, { code: "dep.failed", message: "x" })));
    failed.setBun(undefined);
    await failed.flow.start();
    expect(failed.flow.gate()).toEqual({ kind: "failed", depId: "bun" });
    const broken = setup(async () => Promise.reject(new Error("worker crashed")));
    await broken.flow.start();
    expect(broken.flow.error()).toBe("worker crashed");
  });

  it("cancel stops polling and tells the engine; the dialog going away stops polling too", async () => {
    const { clock, client, flow, onClosed } = setup(async () => ({ state: "waiting" }));
    await flow.start();
    await flow.cancel();
    expect(client.cancelProviderOauth).toHaveBeenCalledWith("p");
    expect(onClosed).toHaveBeenCalledOnce();
    await clock.advance(OAUTH_POLL_MS * 2);
    expect(client.getProviderOauthStatus).not.toHaveBeenCalled();

    const second = setup(async () => ({ state: "waiting" }));
    await second.flow.start();
    second.dispose();
    await second.clock.advance(OAUTH_POLL_MS * 2);
    expect(second.client.getProviderOauthStatus).not.toHaveBeenCalled();
  });
});

describe("verification addresses", () => {
  it.each([
    ["https://auth.example/device?c=1", "https://auth.example/device?c=1"],
    ["http://127.0.0.1:9/v", "http://127.0.0.1:9/v"],
    ["javascript:alert(1)", undefined],
    ["vask://settings/providers", undefined],
    ["//auth.example/x", undefined],
    [undefined, undefined],
  ])("%s opens as %s", (value, opened) => {
    expect(openableUrl(value)).toBe(opened);
  });
});
