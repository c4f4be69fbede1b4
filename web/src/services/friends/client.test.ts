// @vitest-environment node
import { beforeAll, describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { signInAtStandin, useStandin } from "../../test-support/standin";
import { type FriendOwnerSource, type FriendRequestDescriptor, createFriendClient } from "./client";
import { FriendServiceError } from "./serviceError";

const ACCOUNT = "1000042";

function ownerSource(initial: string | null) {
  let owner = initial;
  let revision = 1;
  const listeners = new Set<() => void>();
  const source: FriendOwnerSource = {
    owner: () => owner,
    revision: () => revision,
    onChange: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return {
    source,
    switchTo(next: string | null) {
      owner = next;
      revision += 1;
      for (const listener of [...listeners]) listener();
    },
    listeners,
  };
}

const failure = (promise: Promise<unknown>) =>
  promise.then(
    (value) => ({ ok: value }),
    (error: unknown) =>
      error instanceof FriendServiceError
        ? { code: error.code, status: error.status }
        : { name: (error as Error).name, message: (error as Error).message },
  );

describe("friend service client", () => {
  const daemon = useStandin("daemon");
  const sent: Array<{ url: string; init: RequestInit }> = [];
  let owner = ownerSource(ACCOUNT);
  let base = () => daemon.url;
  const client = () =>
    createFriendClient({
      owner: owner.source,
      baseUrl: () => base(),
      fetch: (url, init) => {
        sent.push({ url, init });
        return fetch(url, init);
      },
    });
  const reset = () => {
    sent.length = 0;
    owner = ownerSource(ACCOUNT);
    base = () => daemon.url;
  };

  beforeAll(() => signInAtStandin(daemon.url, ACCOUNT));

  it("sends a checked frame with the owner, without credentials or redirects, and answers its data", async () => {
    reset();
    const answer = await client().command<{ items: Array<{ userId: string }> }>("list", { limit: 100 });
    expect(answer.items.map((f) => f.userId)).toContain("20001");
    const { init, url } = sent[0];
    expect(url).toBe(`${daemon.url}/frends/command`);
    expect(init).toMatchObject({ method: "POST", credentials: "omit", redirect: "error" });
    expect(init.headers).toMatchObject({ "x-vask-friend-owner": ACCOUNT, "Content-Type": "application/json" });
    expect(JSON.parse(init.body as string)).toEqual({ operation: "list", params: { limit: 100 } });
    // Another account's header is the daemon's to refuse.
    owner = ownerSource("1000043");
    expect(await failure(client().command("list"))).toEqual({ code: "owner_login_required", status: 401 });
    owner = ownerSource(null);
    expect(await failure(client().command("list"))).toEqual({ code: "not_logged_in", status: 401 });
    expect(() => client().captureOwnerContext()).toThrow("not_logged_in");
  });

  const descriptor = (d: Partial<FriendRequestDescriptor>): FriendRequestDescriptor => ({
    class: "chat",
    path: "/frends/chat/changes",
    method: "POST",
    body: {},
    mode: "json",
    ...d,
  });
  const id36 = "0f8fad5b-d9cb-469f-a165-70867728950e";

  it.each<[string, Partial<FriendRequestDescriptor>, number]>([
    [
      "a share status id of 35 characters",
      { path: `/frends/chat/share/status/${id36.slice(1)}`, method: "GET", body: undefined },
      400,
    ],
    ["a chat path outside its list", { path: "/frends/chat/other" }, 400],
    ["a chat GET with a body", { method: "GET" }, 400],
    ["a chat POST without a body", { body: undefined }, 400],
    ["a chat request in stream mode", { mode: "stream" }, 400],
    [
      "a command to another path",
      { class: "command", path: "/frends/command/x", body: { operation: "sync", params: {} } },
      400,
    ],
    [
      "a command frame with an unknown parameter",
      { class: "command", path: "/frends/command", body: { operation: "sync", params: { a: 1 } } },
      400,
    ],
    [
      "a manual POST without a body",
      { class: "manual", path: "/frends/manual/begin", body: undefined, method: "POST" },
      400,
    ],
    ["a reception path outside its list", { class: "reception", path: "/frends/reception/files" }, 400],
    ["an unknown class", { class: "other" as never }, 400],
    ["a timeout other than the class's", { timeoutMs: 30_000 }, 400],
    ["a reply limit other than the class's", { replyLimit: 1 }, 400],
    [
      "a file request by GET",
      { class: "file-json", path: "/frends/reception/files/inspect", method: "GET", body: undefined },
      409,
    ],
    ["a block index of seven digits", { class: "file-json", path: "/frends/reception/uploads/u-1/block/1000000" }, 409],
    ["an upload id with a dot", { class: "file-json", path: "/frends/reception/uploads/u.1/block/1" }, 409],
    ["file content in json mode", { class: "file-stream", path: "/frends/reception/files/content" }, 409],
  ])("refuses %s before anything is sent", async (_name, d, status) => {
    reset();
    expect(await failure(client().request(descriptor(d)))).toEqual({ code: "invalid_request", status });
    expect(sent).toHaveLength(0);
  });

  it("lets block indices of 10 GiB files through and sends bytes as bytes", async () => {
    reset();
    const bytes = new Uint8Array([1, 2, 3]);
    const outcome = await failure(
      client().request(
        descriptor({ class: "file-json", path: "/frends/reception/uploads/u-1/block/327679", body: bytes }),
      ),
    );
    expect(outcome).not.toMatchObject({ code: "invalid_request" });
    expect(sent[0].init.body).toBe(bytes);
    expect(sent[0].init.headers).toMatchObject({ "Content-Type": "application/octet-stream" });
  });

  it("asks for the pending key only from a loopback daemon without user info, uncached", async () => {
    for (const url of ["http://192.168.1.4:23478", "http://user:pw@127.0.0.1:23478", "ftp://127.0.0.1:1"]) {
      reset();
      base = () => url;
      expect(await failure(client().reception("pending-key"))).toEqual({
        code: "friend_pending_storage_unavailable",
        status: 503,
      });
      expect(sent).toHaveLength(0);
    }
    reset();
    await failure(client().reception("pending-key"));
    expect(sent[0].init.cache).toBe("no-store");
    expect(sent[0].url).toBe(`${daemon.url}/frends/reception/pending-key`);
  });

  it("takes only ok === true from a command, any true ok from the other classes", async () => {
    reset();
    daemon.setFaults([{ path: "/frends/*", status: 200, body: { ok: 1, data: { revision: "r" } } }]);
    expect(await failure(client().command("sync"))).toEqual({ code: "friend_request_failed", status: 200 });
    expect(await client().chat("changes", {})).toEqual({ revision: "r" });
  });

  it("reads a reply of exactly the class limit and refuses one byte more", async () => {
    const shell = JSON.stringify({ ok: true, data: "" }).length;
    const envelope = (size: number) => ({ ok: true, data: "x".repeat(size - shell) });
    reset();
    daemon.setFaults([{ path: "/frends/chat/changes", status: 200, body: envelope(262_144) }]);
    expect(((await client().chat("changes", {})) as string).length).toBe(262_144 - shell);
    daemon.setFaults([{ path: "/frends/chat/changes", status: 200, body: envelope(262_145) }]);
    expect(await failure(client().chat("changes", {}))).toEqual({ code: "response_too_large", status: 502 });
  });

  it("tries a busy read once more 100 ms later and a busy write never", async () => {
    const busy = { status: 503, body: { ok: false, error: { code: "friend_key_store_busy" } }, times: 1 };
    reset();
    daemon.setFaults([{ path: "/frends/command", ...busy }]);
    const listed = await client().command<{ items: unknown[] }>("messages.list", { conversation: "person:20001" });
    expect(listed.items.length).toBeGreaterThan(0);
    const log = daemon.role.service.log.filter((r) => r.path === "/frends/command");
    expect(log).toHaveLength(2);
    expect(log[1].at - log[0].at).toBeGreaterThanOrEqual(100);

    reset();
    daemon.role.service.log.length = 0;
    daemon.setFaults([{ path: "/frends/command", ...busy }]);
    expect(await failure(client().command("send", { to: "20001", text: "hi" }))).toEqual({
      code: "friend_key_store_busy",
      status: 503,
    });
    expect(daemon.role.service.log.filter((r) => r.path === "/frends/command")).toHaveLength(1);
  });

  it("never delivers a reply after the owner changed, even when the daemon answers", async () => {
    reset();
    daemon.setFaults([{ path: "/frends/command", delayMs: 400 }]);
    const running = failure(client().command("conversations.list", { limit: 1 }));
    await expect.poll(() => sent.length).toBe(1);
    owner.switchTo(null);
    expect(await running).toEqual({ code: "stale_owner_context", status: 403 });
    expect(owner.listeners.size).toBe(0);

    reset();
    const context = client().captureOwnerContext();
    expect(() => context.current()).not.toThrow();
    owner.switchTo(ACCOUNT);
    expect(() => context.current()).toThrow("stale_owner_context");
  });

  it("gives up at the class's timeout with the platform's timeout abort", async () => {
    reset();
    daemon.setFaults([{ path: "/frends/*", hang: true }]);
    const clock = createFakeClock();
    const timed = createFriendClient({ owner: owner.source, baseUrl: () => daemon.url, fetch, clock });
    const command = failure(timed.command("list"));
    const upload = failure(
      timed.request(descriptor({ class: "file-json", path: "/frends/reception/uploads/begin", body: {} })),
    );
    await expect.poll(() => daemon.role.service.log.length).toBe(2);
    const settled: string[] = [];
    void command.then(() => settled.push("command"));
    void upload.then(() => settled.push("upload"));
    await clock.advance(19_999);
    await clock.advance(1);
    expect(await command).toEqual({ name: "TimeoutError", message: expect.any(String) });
    expect(settled).toEqual(["command"]);
    await clock.advance(40_000);
    expect(await upload).toEqual({ name: "TimeoutError", message: expect.any(String) });
  });

  it("passes a caller's abort through as it is", async () => {
    reset();
    daemon.setFaults([{ path: "/frends/command", delayMs: 400 }]);
    const controller = new AbortController();
    const running = failure(client().command("list", {}, controller.signal));
    await expect.poll(() => sent.length).toBe(1);
    controller.abort(new Error("left the page"));
    expect(await running).toEqual({ name: "Error", message: "left the page" });
  });
});

describe("friend service replies", () => {
  const owner = ownerSource(ACCOUNT).source;
  const answering = (response: () => Response) =>
    createFriendClient({ owner, baseUrl: () => "http://127.0.0.1:1", fetch: async () => response() });

  it.each<[string, () => Response, unknown]>([
    ["a 204", () => new Response(null, { status: 204 }), { code: "invalid_response", status: 502 }],
    [
      "bytes that are no UTF-8",
      () => new Response(new Uint8Array([0x7b, 0xff, 0x7d])),
      { code: "invalid_response", status: 502 },
    ],
    ["text that is no JSON", () => new Response("{ok"), { code: "invalid_response", status: 502 }],
    [
      "an error text",
      () => new Response('{"ok":false,"error":"friend_phone_required"}', { status: 409 }),
      { code: "friend_phone_required", status: 409 },
    ],
    [
      "an error code outside the form",
      () => new Response('{"ok":false,"error":{"code":"Bad-Code"}}', { status: 400 }),
      { code: "friend_request_failed", status: 400 },
    ],
    [
      "ok on a failure status",
      () => new Response('{"ok":true,"data":1}', { status: 500 }),
      { code: "friend_request_failed", status: 500 },
    ],
  ])("turns %s into a service error", async (_name, response, expected) => {
    expect(await failure(answering(response).command("sync"))).toEqual(expected);
  });

  const content = (body: BodyInit | null, headers: Record<string, string>, status = 200) =>
    answering(() => new Response(body, { status, headers })).request({
      class: "file-stream",
      path: "/frends/reception/files/content",
      method: "POST",
      body: { fileId: "f" },
      mode: "stream",
    });

  it("reads file content only with a length that holds", async () => {
    const blob = (await content("abc", { "content-length": "3", "content-type": "image/png" })) as Blob;
    expect([blob.size, blob.type, await blob.text()]).toEqual([3, "image/png", "abc"]);
    expect(((await content(new Uint8Array(0), { "content-length": "0" })) as Blob).type).toBe(
      "application/octet-stream",
    );
    expect(await failure(content("abc", {}))).toEqual({ code: "friend_attachment_preview_too_large", status: 409 });
    expect(await failure(content("abc", { "content-length": String(16 * 1024 * 1024 + 1) }))).toEqual({
      code: "friend_attachment_preview_too_large",
      status: 409,
    });
    expect(await failure(content("abcd", { "content-length": "3" }))).toEqual({
      code: "friend_attachment_source_changed",
      status: 409,
    });
    expect(await failure(content('{"ok":false,"error":{"code":"friend_file_missing"}}', {}, 404))).toEqual({
      code: "friend_file_missing",
      status: 404,
    });
  });
});
