import { describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import {
  PUBLIC_LIST_TIMEOUT_MS,
  fetchPublicList,
  modelPriceMap,
  normalizeModelList,
  normalizeServiceList,
  publicListUrl,
} from "./priceLists";

describe("public price lists", () => {
  test("service list: entries missing a required text are dropped, numbers that are not numbers absent", () => {
    expect(
      normalizeServiceList({
        asOf: "2026-12-01",
        rates: { points_per_usd: 100, ucr_per_credit: "1000000", cny_per_credit: null },
        services: [
          {
            service_id: "a",
            meter_key: "ai_tokens",
            unit_price_ucr: "2",
            unit_label: "token",
            effective_at: "2026-11-01",
          },
          { service_id: "b", meter_key: "ai_image", unit_price_ucr: 40000 },
          { service_id: "c", unit_price_ucr: "1" },
          { service_id: "d", meter_key: "x", unit_price_ucr: "1.5" },
          "junk",
        ],
      }),
    ).toEqual({
      asOf: "2026-12-01",
      rates: { points_per_usd: 100 },
      services: [
        {
          service_id: "a",
          meter_key: "ai_tokens",
          unit_price_ucr: "2",
          unit_label: "token",
          effective_at: "2026-11-01",
        },
        { service_id: "b", meter_key: "ai_image", unit_price_ucr: "40000", unit_label: "", effective_at: "" },
      ],
    });
  });

  test.each([
    ["no rates", { services: [] }],
    ["rates not an object", { rates: [], services: [] }],
    ["no services", { rates: {} }],
    ["not an object", "price list"],
  ])("an answer with %s is not a service list", (_name, answer) => {
    expect(normalizeServiceList(answer)).toBeUndefined();
  });

  test("model list: id and unit required, texts trimmed, label from params, audio needs a price", () => {
    const list = normalizeModelList({
      models: [
        {
          id: " m1 ",
          unit: "token",
          inputUsdPerMTok: 1,
          outputUsdPerMTok: 2,
          provider: "  ",
          params: { label: " M one " },
        },
        { id: "m2", unit: "image", priceUsdPerUnit: "0.03", description: "  pictures " },
        { id: "m3" },
      ],
      audioModels: [
        { id: "tts", kind: "tts", priceUsdPerUnit: 0.1 },
        { id: "asr", kind: "asr" },
      ],
    });
    expect(list).toEqual({
      models: [
        { id: "m1", unit: "token", inputUsdPerMTok: 1, outputUsdPerMTok: 2, label: "M one" },
        { id: "m2", unit: "image", description: "pictures" },
      ],
      audioModels: [{ id: "tts", kind: "tts", priceUsdPerUnit: 0.1 }],
    });
    expect([...modelPriceMap(list).keys()]).toEqual(["m1"]);
    expect(normalizeModelList({ asOf: "x" })).toBeUndefined();
  });

  test.each([
    ["https://prices.example/", "https://prices.example/public/model-pricing"],
    ["http://127.0.0.1:18082", "http://127.0.0.1:18082/public/model-pricing"],
    ["http://localhost:9", "http://localhost:9/public/model-pricing"],
  ])("address %s is used", (base, url) => {
    expect(publicListUrl(base, "/public/model-pricing")).toBe(url);
  });

  test("a plain-http address off this machine is refused (it would be mixed content)", () => {
    expect(() => publicListUrl("http://prices.example", "/x")).toThrow("insecure address http://prices.example");
  });

  function answer(status: number, body: string): Response {
    return new Response(body, { status, headers: { "content-type": "application/json" } });
  }

  test("a plain GET without credentials or headers; failures say what went wrong", async () => {
    const seen: RequestInit[] = [];
    const run = (reply: Response) =>
      fetchPublicList("https://p.example/list", normalizeServiceList, {
        fetch: async (_url, init) => {
          seen.push(init);
          return reply;
        },
      });
    await expect(run(answer(200, JSON.stringify({ data: { rates: {}, services: [] } })))).resolves.toEqual({
      rates: {},
      services: [],
    });
    expect(seen[0]).toMatchObject({ method: "GET", credentials: "omit" });
    expect(seen[0].headers).toBeUndefined();
    await expect(run(answer(500, "{}"))).rejects.toThrow("HTTP 500");
    await expect(run(answer(200, "<html>"))).rejects.toThrow("bad payload");
    await expect(run(answer(200, JSON.stringify({ services: [] })))).rejects.toThrow("bad payload");
  });

  test("an answer that never comes is abandoned after 15 s", async () => {
    const clock = createFakeClock();
    let signal: AbortSignal | undefined;
    const pending = fetchPublicList("https://p.example/list", normalizeServiceList, {
      clock,
      fetch: (_url, init) =>
        new Promise((_resolve, reject) => {
          signal = init.signal ?? undefined;
          signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    });
    const outcome = pending.then(
      () => "answered",
      (error: Error) => error.message,
    );
    await clock.advance(PUBLIC_LIST_TIMEOUT_MS - 1);
    expect(signal?.aborted).toBe(false);
    await clock.advance(1);
    expect(await outcome).toBe("timeout");
  });
});
