import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../../test-support/fakeShell";
import { invalidateDaemonLocalToken } from "../daemon/client";
import { json, stubFetch } from "../../test-support/stubFetch";

const auth = vi.hoisted(() => ({
  token: null as string | null,
  owner: null as string | null,
  refresh: undefined as unknown as import("vitest").Mock<() => Promise<string | null>>,
}));
vi.mock("../../auth/pageAccessToken", () => ({
  accessTokenStore: { get: () => auth.token, refresh: () => auth.refresh() },
}));
vi.mock("../../auth/cloudIdentity", async (original) => ({
  ...(await original<object>()),
  friendOwnerId: () => auth.owner,
}));

const {
  agentApi,
  AgentApiError,
  parseErrorEnvelope,
  isAgentAuthChallenge,
  setCurrentWorkspace,
  getCurrentWorkspace,
  branchPrefillText,
} = await import("./index");

let localTokens = 0;
beforeEach(() => {
  auth.token = null;
  auth.owner = null;
  auth.refresh = vi.fn(async () => (auth.token = "fresh"));
  localTokens = 0;
  invalidateDaemonLocalToken();
  installFakeShell({ desktop_daemon_local_token: () => `local${++localTokens}` });
  setCurrentWorkspace(null);
});
afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
});

const lower = (h: Headers) => Object.fromEntries([...h].map(([k, v]) => [k.toLowerCase(), v]));
const expired = () => json({ error: { code: "token_expired", message: "expired" } }, 401);

describe("identity headers", () => {
  it("carries the local token, friend owner, bearer and workspace; the caller's own names win except Authorization", async () => {
    auth.token = "acc";
    auth.owner = "10001";
    setCurrentWorkspace("  /home/u/项目 ");
    expect(getCurrentWorkspace()).toBe("/home/u/项目");
    const { sent } = stubFetch();
    await agentApi.putSettings({ a: 1 });
    await agentApi.createSession({ workspace: "/other" });
    const [first, second] = sent.map((r) => lower(r.headers));
    expect(first).toEqual({
      "x-vask-local-token": "local1",
      "x-vask-friend-owner": "10001",
      authorization: "Bearer acc",
      "x-tond-workspace": encodeURIComponent("/home/u/项目"),
      "content-type": "application/json",
    });
    expect(second["x-tond-workspace"]).toBe("%2Fother");

    const { agentRequest } = await import("./request");
    await agentRequest({
      method: "POST",
      path: "/agent/x",
      body: "{}",
      headers: {
        "X-Vask-Local-Token": "mine",
        "X-Vask-Friend-Owner": "7",
        Authorization: "Basic no",
        "Content-Type": "text/plain",
      },
    });
    expect(lower(sent[2].headers)).toMatchObject({
      "x-vask-local-token": "mine",
      "x-vask-friend-owner": "7",
      authorization: "Bearer acc",
      "content-type": "text/plain",
    });
  });

  it("sends nothing it does not have: no body means no content type, an empty workspace clears it", async () => {
    removeFakeShell();
    invalidateDaemonLocalToken();
    setCurrentWorkspace("/w");
    setCurrentWorkspace("   ");
    const { sent } = stubFetch();
    await agentApi.listModels();
    expect([...sent[0].headers.keys()]).toEqual([]);
  });

  it("health goes out bare and uncached, whoever is signed in", async () => {
    auth.token = "acc";
    auth.owner = "1";
    setCurrentWorkspace("/w");
    const { sent } = stubFetch(() => json({ kernel: "rud" }));
    expect(await agentApi.health()).toEqual({ kernel: "rud" });
    expect(sent[0].url).toBe("http://127.0.0.1:5231/agent/health");
    expect([...sent[0].headers.keys()]).toEqual([]);
    expect(sent[0].cache).toBe("no-store");
    expect(localTokens).toBe(0);
  });
});

describe("auth challenges", () => {
  it("signed in and still expired: three sends (new local token, then a refreshed sign-in), then the third answer", async () => {
    auth.token = "old";
    const { sent } = stubFetch((_r, i) => (i < 2 ? expired() : json({ models: [] })));
    expect(await agentApi.listModels()).toEqual({ models: [] });
    expect(sent.map((r) => [r.headers.get("x-vask-local-token"), r.headers.get("authorization")])).toEqual([
      ["local1", "Bearer old"],
      ["local2", "Bearer old"],
      ["local2", "Bearer fresh"],
    ]);
    expect(auth.refresh).toHaveBeenCalledTimes(1);
  });

  it("never a fourth send: a third challenge is raised as it is", async () => {
    auth.token = "old";
    const { sent } = stubFetch(() => expired());
    await expect(agentApi.listModels()).rejects.toMatchObject({
      name: "AgentApiError",
      status: 401,
      code: "token_expired",
    });
    expect(sent).toHaveLength(3);
  });

  it("a failed refresh raises the challenge as token_expired after two sends", async () => {
    auth.token = "old";
    auth.refresh = vi.fn(async () => {
      throw new Error("refresh_timeout");
    });
    const { sent } = stubFetch(() => expired());
    const error = await agentApi.listModels().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AgentApiError);
    expect(error).toMatchObject({ status: 401, code: "token_expired", message: "expired" });
    expect(sent).toHaveLength(2);
  });

  it("signed out: two sends and no refresh; a 401 that is not a challenge is not retried", async () => {
    const first = stubFetch(() => expired());
    await expect(agentApi.listModels()).rejects.toMatchObject({ code: "token_expired" });
    expect(first.sent).toHaveLength(2);
    expect(auth.refresh).not.toHaveBeenCalled();

    auth.token = "acc";
    const second = stubFetch(() => json({ error: "forbidden_bank" }, 401));
    await expect(agentApi.memoryBanks()).rejects.toMatchObject({ code: "forbidden_bank" });
    expect(second.sent).toHaveLength(1);
  });
});

describe("answers", () => {
  it("a non-2xx answer becomes AgentApiError with the envelope; 2xx JSON has its stored images resolved", async () => {
    stubFetch(() => new Response("upstream exploded", { status: 500 }));
    await expect(agentApi.listModels()).rejects.toMatchObject({
      status: 500,
      code: "http_500",
      message: "upstream exploded",
    });
    stubFetch(() => new Response("", { status: 502 }));
    await expect(agentApi.listModels()).rejects.toMatchObject({ code: "http_502", message: "HTTP 502" });
    const id = "0f".repeat(32);
    stubFetch(() =>
      json({ messages: [{ parts: [{ path: "/tmp/a.png", assetId: id, url: `/agent/asset/${id}?sig=9` }] }] }),
    );
    const page = await agentApi.getMessages("s");
    expect(page.messages[0].parts[0].url).toBe(`http://127.0.0.1:5231/agent/asset/${id}?sig=9`);
  });

  it("network failures reach the caller as the platform's failure", async () => {
    stubFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(agentApi.listModels()).rejects.toThrow(TypeError);
  });
});

describe("parseErrorEnvelope", () => {
  const long = "x".repeat(250);
  it.each([
    ["not JSON", 500, "boom", { code: "http_500", message: "boom" }],
    ["not JSON, cut at 200", 500, long, { code: "http_500", message: long.slice(0, 200) }],
    ["empty", 502, "", { code: "http_502", message: "HTTP 502" }],
    ["JSON text", 400, '"oops"', { code: "http_400", message: "HTTP 400" }],
    ["JSON array", 400, '[{"error":"x"}]', { code: "http_400", message: "HTTP 400" }],
    ["null", 400, "null", { code: "http_400", message: "HTTP 400" }],
    [
      "inner object",
      409,
      '{"error":{"code":"dep.pending","message":"wait","retryable":true,"tond":{"prefillText":"again"}}}',
      { code: "dep.pending", message: "wait", retryable: true, tond: { prefillText: "again" } },
    ],
    [
      "inner object, empty texts, odd retryable",
      409,
      '{"error":{"code":"","message":"","retryable":"yes"}}',
      { code: "http_409", message: "HTTP 409" },
    ],
    ["text error", 404, '{"error":"not_found","message":"no session"}', { code: "not_found", message: "no session" }],
    [
      "text error, empty message",
      404,
      '{"error":"not_found","message":""}',
      { code: "not_found", message: "HTTP 404" },
    ],
    ["empty text error, empty message", 404, '{"error":"","message":""}', { code: "http_404", message: "" }],
    ["message only", 503, '{"message":"busy"}', { code: "http_503", message: "busy" }],
    ["nothing useful", 503, '{"message":5}', { code: "http_503", message: "HTTP 503" }],
  ])("%s", (_name, status, body, expected) => {
    expect(parseErrorEnvelope(status, body)).toEqual(expected);
  });

  it("names the four sign-in challenges, only on 401", () => {
    for (const code of ["missing_token", "invalid_token", "token_expired", "token_revoked"]) {
      expect(isAgentAuthChallenge(401, JSON.stringify({ error: code }))).toBe(true);
      expect(isAgentAuthChallenge(403, JSON.stringify({ error: code }))).toBe(false);
    }
    expect(isAgentAuthChallenge(401, JSON.stringify({ error: "local_auth_required" }))).toBe(false);
    expect(isAgentAuthChallenge(401, "token_expired")).toBe(false);
  });

  it("branchPrefillText reads only a non-empty text", () => {
    const error = (tond: unknown) =>
      new AgentApiError(409, { code: "c", message: "m", tond: tond as Record<string, unknown> });
    expect(branchPrefillText(error({ prefillText: "重试" }))).toBe("重试");
    expect(branchPrefillText(error({ prefillText: "" }))).toBe("");
    expect(branchPrefillText(error({ prefillText: 3 }))).toBe("");
    expect(branchPrefillText(new Error("x"))).toBe("");
    expect(branchPrefillText(null)).toBe("");
  });
});
