import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../../test-support/fakeShell";
import {
  classifyDaemonFailure,
  daemonAuthHeaders,
  daemonFetch,
  getDaemonLocalToken,
  invalidateDaemonLocalToken,
} from "./client";

const TOKEN_COMMAND = "desktop_daemon_local_token";

beforeEach(() => invalidateDaemonLocalToken());
afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("daemon local token", () => {
  it("asks the shell once, trims the answer and keeps it until invalidated", async () => {
    const { invoke } = installFakeShell({ [TOKEN_COMMAND]: () => "  abc \n" });
    expect(await getDaemonLocalToken()).toBe("abc");
    expect(await daemonAuthHeaders()).toEqual({ "X-Vask-Local-Token": "abc" });
    expect(invoke).toHaveBeenCalledTimes(1);
    invalidateDaemonLocalToken();
    await getDaemonLocalToken();
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it("does not remember an empty or non-text answer, but remembers a failed call as no token", async () => {
    let answer: unknown = "  ";
    const { invoke } = installFakeShell({ [TOKEN_COMMAND]: () => answer });
    expect(await getDaemonLocalToken()).toBeNull();
    answer = 42;
    expect(await getDaemonLocalToken()).toBeNull();
    answer = "late";
    expect(await getDaemonLocalToken()).toBe("late");
    expect(invoke).toHaveBeenCalledTimes(3);

    invalidateDaemonLocalToken();
    invoke.mockRejectedValueOnce("no file");
    expect(await getDaemonLocalToken()).toBeNull();
    expect(await getDaemonLocalToken()).toBeNull();
    expect(invoke).toHaveBeenCalledTimes(4);
    expect(await daemonAuthHeaders()).toEqual({});
  });

  it("outside the shell there is no token, and it is not asked again", async () => {
    expect(await getDaemonLocalToken()).toBeNull();
    const { invoke } = installFakeShell({ [TOKEN_COMMAND]: () => "abc" });
    expect(await getDaemonLocalToken()).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("daemonFetch", () => {
  const stale = () => new Response(JSON.stringify({ error: "local_auth_required" }), { status: 401 });

  it("a stale-token answer costs exactly one new token and one repeat; a second one is the caller's", async () => {
    let n = 0;
    installFakeShell({ [TOKEN_COMMAND]: () => `tok${++n}` });
    const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => stale());
    vi.stubGlobal("fetch", fetchMock);
    const answer = await daemonFetch("http://127.0.0.1:1/x", { method: "POST", body: "{}" });
    expect(answer.status).toBe(401);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    const sent = fetchMock.mock.calls.map(([, init]) => new Headers(init?.headers).get("x-vask-local-token"));
    expect(sent).toEqual(["tok1", "tok2"]);
  });

  it("other 401s and non-JSON bodies are answers, not retries; a caller's header wins", async () => {
    installFakeShell({ [TOKEN_COMMAND]: () => "tok" });
    const bodies = [JSON.stringify({ error: "token_expired" }), "local_auth_required", ""];
    for (const body of bodies) {
      const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response(body, { status: 401 }));
      vi.stubGlobal("fetch", fetchMock);
      expect((await daemonFetch("http://127.0.0.1:1/x", { headers: { "x-vask-local-token": "mine" } })).status).toBe(
        401,
      );
      expect(fetchMock).toHaveBeenCalledTimes(1);
      expect(new Headers(fetchMock.mock.calls[0][1]?.headers).get("X-Vask-Local-Token")).toBe("mine");
    }
  });
});

describe("classifyDaemonFailure", () => {
  it.each([
    ["a timeout", new DOMException("t", "TimeoutError"), "http://127.0.0.1:23478", "timeout"],
    ["an abort", new DOMException("a", "AbortError"), "http://127.0.0.1:23478", "timeout"],
    ["an unparsable base", new TypeError("Failed to fetch"), "not a url", "refused"],
  ])("%s needs no probe", async (_name, error, base, expected) => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    expect(await classifyDaemonFailure(error, base)).toBe(expected);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("probes the origin's /health opaquely: an answer means cors, a refusal means refused", async () => {
    const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response(null, { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    expect(await classifyDaemonFailure(new TypeError("Failed to fetch"), "http://127.0.0.1:23478/some/path")).toBe(
      "cors",
    );
    expect(fetchMock.mock.calls[0][0]).toBe("http://127.0.0.1:23478/health");
    expect(fetchMock.mock.calls[0][1]).toMatchObject({ mode: "no-cors", cache: "no-store" });

    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    expect(await classifyDaemonFailure(new TypeError("Failed to fetch"), "http://127.0.0.1:23478")).toBe("refused");
  });

  it("a probe that hangs is abandoned after 1.5 s as a timeout", async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init?: RequestInit) =>
          new Promise((_resolve, reject) =>
            init?.signal?.addEventListener("abort", () => reject(new DOMException("x", "AbortError"))),
          ),
      ),
    );
    const result = classifyDaemonFailure(new TypeError("Failed to fetch"), "http://127.0.0.1:23478");
    await vi.advanceTimersByTimeAsync(1_499);
    let settled = false;
    void result.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe("timeout");
  });
});
