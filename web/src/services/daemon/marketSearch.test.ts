import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubFetch } from "../../test-support/stubFetch";
import { MarketSearchError, searchApplications, searchMarket } from "./marketSearch";

const DAEMON = "http://127.0.0.1:23480";
const entry = (id: string) => ({ id, name: id.toUpperCase() });

beforeEach(() => {
  window.__VASK_DESKTOP__ = { daemonUrl: DAEMON };
});
afterEach(() => {
  delete window.__VASK_DESKTOP__;
  vi.unstubAllGlobals();
});

async function failure(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => "resolved",
    (error: unknown) =>
      error instanceof MarketSearchError
        ? { name: error.name, kind: error.kind, status: error.status, message: error.message }
        : error,
  );
}

describe("keyword search answers", () => {
  it.each([
    ["a bare list", [entry("a")], ["a"]],
    ["a list in results", { results: [entry("a")] }, ["a"]],
    ["the first list among results, plugins, data", { results: "x", plugins: [entry("b")], data: [entry("c")] }, ["b"]],
    ["a list in data", { data: [entry("c")] }, ["c"]],
  ])("%s", async (_, body, ids) => {
    stubFetch(() => json(body));
    expect((await searchMarket("q")).map((e) => e.id)).toEqual(ids);
  });

  const payload = { name: "MarketSearchError", kind: "payload", status: undefined, message: "应用搜索返回内容无效" };
  it.each([
    ["ok false", { ok: false, results: [entry("a")] }],
    ["an error", { error: "boom", results: [] }],
    ["no list", { results: {} }],
    ["an entry without a name", [{ id: "a" }]],
    ["an entry that is not an object", ["a"]],
    ["a body that is not JSON", "<html>"],
  ])("%s is a payload error", async (_, body) => {
    stubFetch(() => (typeof body === "string" ? new Response(body) : json(body)));
    expect(await failure(searchMarket("q"))).toEqual(payload);
  });

  it("a failed status is an http error with the status", async () => {
    stubFetch(() => json({}, 503));
    expect(await failure(searchMarket("q"))).toEqual({
      name: "MarketSearchError",
      kind: "http",
      status: 503,
      message: "应用搜索请求失败（HTTP 503）",
    });
  });

  it("sends the query, the stage and the sort", async () => {
    const { sent } = stubFetch(() => json([]));
    await searchMarket("天气 预报", { stage: "beta", sort: "rating_desc" });
    const url = new URL(sent[0].url);
    expect([
      url.pathname,
      url.searchParams.get("q"),
      url.searchParams.get("stage"),
      url.searchParams.get("sort"),
    ]).toEqual(["/ext/market/search", "天气 预报", "beta", "rating_desc"]);
  });
});

describe("aborts", () => {
  it("an aborted signal fails at once with its reason", async () => {
    const { sent } = stubFetch(() => json([]));
    const controller = new AbortController();
    const reason = new Error("gone");
    controller.abort(reason);
    expect(await failure(searchMarket("q", { signal: controller.signal }))).toBe(reason);
    expect(sent).toHaveLength(0);
  });

  it("an abort after the answer arrived still ends in the reason", async () => {
    const controller = new AbortController();
    const reason = new Error("moved on");
    stubFetch(() => {
      const response = json([entry("a")]);
      const read = response.json.bind(response);
      response.json = async () => {
        const body: unknown = await read();
        controller.abort(reason);
        return body;
      };
      return response;
    });
    expect(await failure(searchMarket("q", { signal: controller.signal }))).toBe(reason);
  });
});

describe("searchApplications", () => {
  it.each([
    ["semantic results", { semantic: () => json([entry("s")]) }, ["s"], 1],
    ["an empty semantic answer falls back", { semantic: () => json([]) }, ["k"], 2],
    ["a failed semantic search falls back", { semantic: () => json({}, 500) }, ["k"], 2],
  ])("%s", async (_, answers, ids, requests) => {
    const { sent } = stubFetch((request) =>
      request.path.endsWith("/semantic") ? answers.semantic() : json([entry("k")]),
    );
    expect((await searchApplications("q")).map((e) => e.id)).toEqual(ids);
    expect(sent).toHaveLength(requests);
  });

  it("an aborted semantic search does not fall back", async () => {
    const controller = new AbortController();
    const { sent } = stubFetch(() => {
      controller.abort(new Error("stop"));
      return json({}, 500);
    });
    expect(await failure(searchApplications("q", { signal: controller.signal }))).toMatchObject({ kind: "http" });
    expect(sent).toHaveLength(1);
  });
});
