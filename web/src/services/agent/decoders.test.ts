import { afterEach, describe, expect, it, vi } from "vitest";
import { useStandin } from "../../test-support/standin";
import { attachmentMime } from "./attachments";
import { decodeSessionList } from "./sessionList";

vi.mock("../../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => null, refresh: vi.fn() } }));
vi.mock("../../auth/cloudIdentity", async (original) => ({ ...(await original<object>()), friendOwnerId: () => null }));

const {
  agentApi,
  AgentContractError,
  resolveStoredImageUrls,
  isPromptAccepted,
  createClientRequestId,
  createSessionRuntimeOperationId,
  auxModelOptions,
  resolveAuxVoiceSelection,
} = await import("./index");

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VASK_DESKTOP__;
});

const folder = { id: "a", title: "", directory: "/w", time: { created: 1, updated: 2 } };
const workspace = {
  id: "b",
  title: "t",
  workspace: "/w",
  createdAt: 1,
  updatedAt: 2,
  messageCount: 0,
  status: "busy",
  model: { providerId: "p", modelId: "m" },
  thinkingLevel: "xhigh",
};

describe("session list decoder", () => {
  it.each([
    ["a bare array of both shapes", [folder, workspace], { sessions: [folder, workspace] }],
    [
      "an object, other keys kept",
      { sessions: [], total: 0, nextCursor: "n" },
      { sessions: [], total: 0, nextCursor: "n" },
    ],
    ["archived as a number", [{ ...folder, time: { created: 1, updated: 2, archived: 3 } }], expect.anything()],
  ])("accepts %s", (_name, value, expected) => {
    expect(decodeSessionList(value)).toEqual(expected);
  });

  it.each([
    ["a numeric cursor", { sessions: [], nextCursor: 5 }],
    ["no sessions array", { items: [] }],
    ["a text", "[]"],
    ["null", null],
    ["an empty id", [{ ...folder, id: "" }]],
    ["a missing title", [{ ...workspace, title: undefined }]],
    ["an infinite time", [{ ...folder, time: { created: Infinity, updated: 2 } }]],
    ["archived as text", [{ ...folder, time: { created: 1, updated: 2, archived: "no" } }]],
    ["an unknown status", [{ ...workspace, status: "running" }]],
    ["an unknown thinking level", [{ ...workspace, thinkingLevel: "extreme" }]],
    ["a model without its ids", [{ ...workspace, model: { providerId: "p" } }]],
    ["one bad element among good ones", [folder, workspace, { id: "c" }]],
  ])("refuses %s", (_name, value) => {
    expect(() => decodeSessionList(value)).toThrow(
      expect.objectContaining({
        name: "AgentContractError",
        code: "session_list_shape",
        message: "session_list_shape",
      }),
    );
    expect(() => decodeSessionList(value)).toThrow(AgentContractError);
  });

  describe("against the stand-in engine", () => {
    const engine = useStandin("engine");

    it("its session list decodes, pages with a cursor and filters by workspace", async () => {
      window.__VASK_DESKTOP__ = { engineUrl: engine.url };
      const created = await agentApi.createSession({ title: "新的", workspace: "/home/user/项目" });
      const all = await agentApi.listSessions();
      const page = await agentApi.listSessions({ limit: 2 });
      expect(page.nextCursor).toBe("2");
      expect((await agentApi.listSessions({ cursor: page.nextCursor })).sessions).toHaveLength(all.sessions.length - 2);
      const scoped = await agentApi.listSessions({ workspace: "/home/user/项目" });
      expect(scoped.sessions.map((s) => s.id)).toEqual([created.id]);
      await expect(agentApi.getMessages("ses_missing", { limit: 30 })).rejects.toMatchObject({
        status: 404,
        code: "not_found",
      });
    });
  });
});

describe("resolveStoredImageUrls", () => {
  const id = "9a".repeat(32);
  const image = () => ({ path: "/data/a.png", assetId: id, url: `/agent/asset/${id}?sig=1`, alt: "a" });
  // One container per level, objects and arrays in turn.
  const nest = (depth: number, leaf: unknown): unknown =>
    depth === 0 ? leaf : depth % 2 ? [nest(depth - 1, leaf)] : { child: nest(depth - 1, leaf) };
  const dig = (value: unknown): { url: string } => {
    let node = value as { child?: unknown } | unknown[];
    while (true) {
      if (Array.isArray(node)) node = node[0] as never;
      else if ("child" in node) node = node.child as never;
      else return node as unknown as { url: string };
    }
  };

  it("makes the URL absolute inside 16 levels of nesting, leaves it at 17, and does not touch the input", () => {
    window.__VASK_DESKTOP__ = { engineUrl: "http://127.0.0.1:6000/" };
    const at16 = nest(16, image());
    expect(dig(resolveStoredImageUrls(at16)).url).toBe(`http://127.0.0.1:6000/agent/asset/${id}?sig=1`);
    expect(dig(at16).url).toBe(`/agent/asset/${id}?sig=1`);
    expect(dig(resolveStoredImageUrls(nest(17, image()))).url).toBe(`/agent/asset/${id}?sig=1`);
  });

  it.each([
    ["no path", { assetId: id, url: `/agent/asset/${id}?sig=1` }],
    ["an upper-case asset id", { path: "p", assetId: id.toUpperCase(), url: `/agent/asset/${id.toUpperCase()}?sig=1` }],
    ["a URL of another asset", { path: "p", assetId: id, url: `/agent/asset/${"0".repeat(64)}?sig=1` }],
    ["a URL without its query", { path: "p", assetId: id, url: `/agent/asset/${id}` }],
    ["an absolute URL already", { path: "p", assetId: id, url: `http://x/agent/asset/${id}?sig=1` }],
  ])("leaves an object with %s alone", (_name, value) => {
    expect(resolveStoredImageUrls([value])).toEqual([value]);
  });
});

describe("small rules", () => {
  it.each([
    [{ status: "acceptance_unknown", execution: "confirmed" }, false],
    [{ execution: "confirmed" }, true],
    [{ status: "accepted", execution: "confirmed" }, true],
    [{ status: "queued", queued: true, position: 0 }, true],
    [{ status: "queued", queued: true, position: -1 }, false],
    [{ status: "queued", queued: true, position: 1.5 }, false],
    [{ status: "queued", queued: false, position: 2 }, false],
    [{ status: "queued", queued: true }, false],
    [{}, true],
    [undefined, true],
    [{ status: "accepted" }, false],
    [{ execution: "pending" }, false],
  ])("isPromptAccepted(%j) is %s", (answer, expected) => {
    expect(isPromptAccepted(answer)).toBe(expected);
  });

  it("ids: a UUID when the platform has one, else the dated prompt form with a running counter", () => {
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(createClientRequestId()).toMatch(uuid);
    expect(createSessionRuntimeOperationId()).toMatch(uuid);
    vi.stubGlobal("crypto", { getRandomValues: (b: Uint8Array) => b.fill(0xff) });
    const [a, b] = [createClientRequestId(), createClientRequestId()];
    expect(a).toMatch(/^prompt_\d+_[0-9a-z]*_\d+$/);
    expect(Number(b.split("_").pop())).toBe(Number(a.split("_").pop()) + 1);
    expect(createSessionRuntimeOperationId()).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    vi.stubGlobal("crypto", undefined);
    for (let i = 0; i < 20; i++) expect(createSessionRuntimeOperationId()).toMatch(uuid);
  });

  it("aux model options keep a selection the catalogue lost; voices fall back past default", () => {
    const options = [{ id: "a", label: "A" }];
    expect(auxModelOptions(options, "a")).toBe(options);
    expect(auxModelOptions(options, "")).toBe(options);
    expect(auxModelOptions(options, "default")).toBe(options);
    expect(auxModelOptions(options, "gone")).toEqual([...options, { id: "gone", label: "gone" }]);
    expect(resolveAuxVoiceSelection("v1", "v2")).toBe("v1");
    expect(resolveAuxVoiceSelection("default", "v2")).toBe("v2");
    expect(resolveAuxVoiceSelection("", "default")).toBe("");
  });

  it.each([
    [{ type: "image/png; x=1", name: "a" }, "image/png"],
    [{ type: " ", name: "Photo.JPEG" }, "image/jpeg"],
    [{ type: "", name: "scan.tif" }, "image/tiff"],
    [{ type: "", name: "logo.svg" }, "image/svg+xml"],
    [{ type: "", name: "noext" }, "application/octet-stream"],
    [{ type: "", name: "archive.tar.gz" }, "application/octet-stream"],
  ])("MIME of %j is %s", (file, expected) => {
    expect(attachmentMime(file)).toBe(expected);
  });
});
