import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStandin } from "../../test-support/standin";
import { type SentRequest, json, stubFetch } from "../../test-support/stubFetch";

vi.mock("../../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => null, refresh: vi.fn() } }));
vi.mock("../../auth/cloudIdentity", async (original) => ({ ...(await original<object>()), friendOwnerId: () => null }));

const { uploadPromptAttachment } = await import("./upload");

const MiB = 1024 * 1024;
const BASE = "http://127.0.0.1:5231";
const UPLOAD_ID = "0123456789abcdef01234567";
const ASSET_ID = "c".repeat(64);
const STAGING = "staging:" + "a".repeat(24);

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: BASE };
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VASK_DESKTOP__;
});

interface EngineScript {
  init?: unknown;
  received?: (offset: number, length: number) => unknown;
  complete?: unknown;
  onChunk?: (index: number) => void;
}

/** Answers the three upload routes and the asset URL the way a healthy engine does, unless told otherwise. */
function fakeEngine(script: EngineScript = {}) {
  let chunks = 0;
  return stubFetch(async (r: SentRequest) => {
    const path = new URL(r.url).pathname;
    if (path.endsWith("/upload/init")) return json(script.init ?? { uploadId: UPLOAD_ID });
    if (path.endsWith("/upload/chunk")) {
      const query = new URL(r.url).searchParams;
      const length = (r.body as Blob).size;
      script.onChunk?.(chunks++);
      const offset = Number(query.get("offset"));
      return json({ received: script.received ? script.received(offset, length) : offset + length });
    }
    if (path.endsWith("/upload/complete")) {
      const promote = JSON.parse(String(r.body)).promote;
      return json(script.complete ?? (promote ? { stagingRef: STAGING, assetId: ASSET_ID } : { stagingRef: STAGING }));
    }
    if (path.endsWith("/asset/url")) return json({ url: `/agent/asset/${ASSET_ID}?sig=s` });
    return json({ error: "not_found" }, 404);
  });
}

const file = (size: number, name: string, type = "") => new File([new Uint8Array(size)], name, { type });
const routeOf = (r: SentRequest) => `${r.method} ${new URL(r.url).pathname}${new URL(r.url).search}`;

describe("uploadPromptAttachment", () => {
  it("streams a file in 1 MiB slices at the running offset and returns its staging reference", async () => {
    const { sent } = fakeEngine();
    const record = await uploadPromptAttachment(file(2.5 * MiB, "notes.pdf", "application/pdf; charset=binary"));
    expect(sent.map(routeOf)).toEqual([
      "POST /agent/asset/upload/init",
      `POST /agent/asset/upload/chunk?uploadId=${UPLOAD_ID}&offset=0`,
      `POST /agent/asset/upload/chunk?uploadId=${UPLOAD_ID}&offset=${MiB}`,
      `POST /agent/asset/upload/chunk?uploadId=${UPLOAD_ID}&offset=${2 * MiB}`,
      "POST /agent/asset/upload/complete",
    ]);
    expect(sent.slice(1, 4).map((r) => (r.body as Blob).size)).toEqual([MiB, MiB, 0.5 * MiB]);
    expect(JSON.parse(String(sent[0].body))).toEqual({ name: "notes.pdf", mime: "application/pdf", size: 2.5 * MiB });
    expect(JSON.parse(String(sent[4].body))).toEqual({ uploadId: UPLOAD_ID, promote: false });
    expect(record).toEqual({
      mime: "application/pdf",
      name: "notes.pdf",
      size: 2.5 * MiB,
      url: "",
      stagingRef: STAGING,
    });
  });

  it("an image is promoted to an asset with an absolute URL; an empty file sends no chunk", async () => {
    const { sent } = fakeEngine();
    const image = await uploadPromptAttachment(file(0, "blank.png"));
    expect(sent.map(routeOf)).toEqual([
      "POST /agent/asset/upload/init",
      "POST /agent/asset/upload/complete",
      "POST /agent/asset/url",
    ]);
    expect(JSON.parse(String(sent[1].body)).promote).toBe(true);
    expect(image).toEqual({
      mime: "image/png",
      name: "blank.png",
      size: 0,
      url: `${BASE}/agent/asset/${ASSET_ID}?sig=s`,
      stagingRef: STAGING,
      assetId: ASSET_ID,
    });
  });

  it.each<[string, EngineScript, number]>([
    ["an upload id of the wrong form", { init: { uploadId: UPLOAD_ID.toUpperCase() } }, 1],
    ["a missing upload id", { init: {} }, 1],
    ["a received count that skips ahead", { received: (o, l) => o + l + 1 }, 2],
    ["a received count as text", { received: (o, l) => String(o + l) }, 2],
    ["a staging reference of the wrong form", { complete: { stagingRef: "staging:" + "a".repeat(23) } }, 4],
    ["an image without a proper asset id", { complete: { stagingRef: STAGING, assetId: "c".repeat(63) } }, 3],
  ])("fails with attachment.invalid_ack on %s, sending nothing after it", async (_name, script, sends) => {
    const { sent } = fakeEngine(script);
    const target =
      script.complete && "assetId" in (script.complete as object) ? file(10, "a.gif") : file(2 * MiB, "a.bin");
    await expect(uploadPromptAttachment(target)).rejects.toThrow("attachment.invalid_ack");
    expect(sent).toHaveLength(sends);
  });

  it("refuses sizes above 500 MiB or that are not whole byte counts, before any request", async () => {
    const { sent } = fakeEngine();
    for (const size of [500 * MiB + 1, -1, 1.5, Number.NaN]) {
      const fake = { name: "x.bin", type: "", size, slice: () => new Blob() } as unknown as File;
      await expect(uploadPromptAttachment(fake)).rejects.toThrow("attachment.too_large");
    }
    expect(sent).toHaveLength(0);
  });

  it("stops with attachment.connection_changed when the engine moves mid-upload", async () => {
    const { sent } = fakeEngine({ onChunk: () => (window.__VASK_DESKTOP__ = { engineUrl: "http://127.0.0.1:5999" }) });
    await expect(uploadPromptAttachment(file(3 * MiB, "a.bin"))).rejects.toThrow("attachment.connection_changed");
    expect(sent.map(routeOf)).toHaveLength(2);
  });

  it("the engine moving during the last step still fails the upload", async () => {
    const { sent } = stubFetch(async (r) => {
      if (r.url.endsWith("/init")) return json({ uploadId: UPLOAD_ID });
      window.__VASK_DESKTOP__ = { engineUrl: "http://127.0.0.1:5999" };
      return json({ stagingRef: STAGING });
    });
    await expect(uploadPromptAttachment(file(0, "a.txt"))).rejects.toThrow("attachment.connection_changed");
    expect(sent).toHaveLength(2);
  });

  it("an abort between slices or during a request ends with attachment.cancelled", async () => {
    const between = new AbortController();
    const first = fakeEngine({ onChunk: (i) => i === 0 && between.abort() });
    await expect(uploadPromptAttachment(file(3 * MiB, "a.bin"), between.signal)).rejects.toThrow(
      "attachment.cancelled",
    );
    expect(first.sent).toHaveLength(2);

    const during = new AbortController();
    stubFetch(
      (r) =>
        new Promise((_resolve, reject) => {
          r.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
          during.abort();
        }),
    );
    await expect(uploadPromptAttachment(file(10, "a.bin"), during.signal)).rejects.toThrow("attachment.cancelled");

    const before = new AbortController();
    before.abort();
    const none = fakeEngine();
    await expect(uploadPromptAttachment(file(10, "a.bin"), before.signal)).rejects.toThrow("attachment.cancelled");
    expect(none.sent).toHaveLength(0);
  });
});

describe("uploadPromptAttachment against the stand-in engine", () => {
  const engine = useStandin("engine");

  it("an image over two slices arrives byte for byte and its asset URL serves it back", async () => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
    const bytes = new Uint8Array(MiB + 3).map((_, i) => (i * 7) % 251);
    const record = await uploadPromptAttachment(new File([bytes], "photo.jpg"));
    const digest = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)), (b) =>
      b.toString(16).padStart(2, "0"),
    ).join("");
    expect(record).toMatchObject({
      mime: "image/jpeg",
      size: MiB + 3,
      assetId: digest,
      stagingRef: expect.stringMatching(/^staging:[0-9a-f]{24}$/),
    });
    expect(record.url.startsWith(`${engine.url}/agent/asset/${digest}?sig=`)).toBe(true);
    const served = new Uint8Array(await (await fetch(record.url)).arrayBuffer());
    expect(served.length).toBe(bytes.length);
    expect(served.every((b, i) => b === bytes[i])).toBe(true);
  });
});
