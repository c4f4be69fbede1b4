import { describe, expect, it } from "vitest";
import type { AttachmentRecord, StoreMessage, ToolRecord } from "../../sessions/types";
import { type ImageScope, createLocalImages } from "./localImages";

// Records as the engine sends them: the asset id is the content's digest.
const digest = (tag: string) => Buffer.from(tag).toString("hex").padEnd(64, "0").slice(0, 64);
const image = (path: string, tag = path): AttachmentRecord => ({
  mime: "image/png",
  path,
  name: path.split("/").pop()!,
  size: 1,
  sha256: digest(tag),
  assetId: digest(tag),
  url: "",
});
const text = (id: string, t = "…"): StoreMessage => ({
  id,
  role: "assistant",
  createdAt: 1,
  parts: [{ id: "p_0", kind: "text", text: t }],
});
const withImage = (id: string, path: string): StoreMessage => ({
  id,
  role: "assistant",
  createdAt: 1,
  parts: [{ id: "p_0", kind: "image", attachment: image(path) }],
});

/** An engine history of `pages` older pages of 100 messages; `images` puts an image message on a page. */
function history(pages: number, images: Record<number, string> = {}, stale = false) {
  const asked: Array<string | undefined> = [];
  let staleOnce = stale;
  const client = {
    async getMessages(_id: string, page: { cursor?: string; limit?: number } = {}) {
      asked.push(page.cursor);
      if (staleOnce && page.cursor) {
        staleOnce = false;
        throw Object.assign(new Error("stale"), { status: 409, code: "stale_cursor" });
      }
      // No cursor is the newest page (a restart); "older-N" is the N-th page back.
      const n = page.cursor ? Number(page.cursor.split("-")[1]) : 0;
      const messages = Array.from({ length: 100 }, (_, i) => text(`m${n}_${i}`));
      if (images[n]) messages[50] = withImage(`m${n}_img`, images[n]);
      return { messages, nextCursor: n < pages ? `older-${n + 1}` : null };
    },
  };
  return { client, asked };
}

function scope(messages: StoreMessage[], extra: Partial<ImageScope> = {}): ImageScope {
  return {
    sessionId: "ses_1",
    workspace: () => "/work/demo",
    messages: () => messages,
    tool: () => undefined,
    nextCursor: () => "older-1",
    disposed: () => false,
    ...extra,
  };
}

describe("local image links", () => {
  it("finds the same message's image first, then the newest shown one with that path, then a tool's source path", async () => {
    const { client, asked } = history(3);
    const images = createLocalImages(client);
    const tool: ToolRecord = {
      toolCallId: "c1",
      tool: "browser",
      status: "success",
      args: { path: "/tmp/page.png" },
      images: [image("/x/shot-c1.png", "tool")],
    };
    const messages: StoreMessage[] = [
      withImage("a", "/work/demo/out/shot.png"),
      {
        ...withImage("b", "/work/demo/out/shot.png"),
        parts: [{ id: "p_0", kind: "image", attachment: image("/work/demo/out/shot.png", "newer") }],
      },
      { id: "c", role: "assistant", createdAt: 1, parts: [{ id: "p_0", kind: "tool", toolCallId: "c1" }] },
    ];
    const s = scope(messages, { tool: (id) => (id === "c1" ? tool : undefined) });
    expect((await images.resolve(s, "a", "out/./shot.png"))?.assetId).toBe(digest("/work/demo/out/shot.png"));
    expect((await images.resolve(s, "c", "file:///work/demo/out/shot.png"))?.assetId).toBe(digest("newer"));
    expect((await images.resolve(s, "c", "/tmp/page.png"))?.assetId).toBe(digest("tool"));
    expect(asked).toEqual([]);
  });

  it("pages back 100 messages at a time until the image two pages back turns up", async () => {
    const { client, asked } = history(4, { 2: "/work/demo/old.png" });
    const images = createLocalImages(client);
    const found = await images.resolve(scope([text("now")]), "now", "/work/demo/old.png");
    expect(found?.path).toBe("/work/demo/old.png");
    expect(asked).toEqual(["older-1", "older-2"]);
  });

  it("walks history once for many dead links and remembers misses until new messages arrive", async () => {
    const { client, asked } = history(3);
    const images = createLocalImages(client);
    const messages = [text("now")];
    const s = scope(messages);
    const links = Array.from({ length: 12 }, (_, i) => `/dead/${i}.png`);
    expect(await Promise.all(links.map((l) => images.resolve(s, "now", l)))).toEqual(links.map(() => null));
    expect(asked).toEqual(["older-1", "older-2", "older-3"]);
    // Drawn again: nothing more is asked.
    await Promise.all(links.map((l) => images.resolve(s, "now", l)));
    expect(asked).toHaveLength(3);
    // A new message that holds one of them: found without paging.
    messages.push(withImage("new", "/dead/3.png"));
    expect((await images.resolve(s, "now", "/dead/3.png"))?.path).toBe("/dead/3.png");
    expect(asked).toHaveLength(3);
  });

  it("starts over once from the newest page when the history changed shape, and ends with the session", async () => {
    const { client, asked } = history(2, { 1: "/work/demo/a.png" }, true);
    const images = createLocalImages(client);
    expect((await images.resolve(scope([text("now")]), "now", "/work/demo/a.png"))?.path).toBe("/work/demo/a.png");
    expect(asked).toEqual(["older-1", undefined, "older-1"]);

    const gone = createLocalImages(history(2).client);
    await expect(gone.resolve(scope([text("now")], { disposed: () => true }), "now", "/nowhere.png")).rejects.toThrow(
      "image.history_disposed",
    );
  });
});
