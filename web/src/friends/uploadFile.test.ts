// @vitest-environment node
import { randomBytes } from "node:crypto";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FriendServiceError } from "../services/friends/serviceError";
import { signInAtStandin, useStandin } from "../test-support/standin";
import { SLICE_BYTES, sha256OfBlob } from "./fileHash";
import { type UploadDeps, uploadBrowserFile } from "./uploadFile";

const daemon = useStandin("daemon");
const { service } = daemon.role;
const world = daemon.role.friends.world;
let owner = "1000042";
beforeAll(() => signInAtStandin(daemon.url, owner));
beforeEach(() => {
  owner = "1000042";
});

/** The friend service's "file-json" requests as the client sends them, with hooks after each answer. */
function deps(afterAnswer: (path: string, data: unknown) => void = () => undefined, digest?: string): UploadDeps {
  let current = owner;
  return {
    async request(path, body) {
      const bytes = body instanceof Uint8Array;
      const response = await fetch(`${daemon.url}/frends/reception/${path}`, {
        method: "POST",
        headers: {
          "content-type": bytes ? "application/octet-stream" : "application/json",
          "x-vask-friend-owner": owner,
        },
        body: bytes ? (body as BodyInit) : JSON.stringify(body),
      });
      const reply = (await response.json()) as { ok: boolean; data?: unknown; error?: { code: string } };
      if (!response.ok || reply.ok !== true)
        throw new FriendServiceError(reply.error?.code ?? "friend_request_failed", response.status);
      afterAnswer(path, reply.data);
      return reply.data;
    },
    captureOwner: () => {
      current = owner;
      return {
        current: () => {
          if (owner !== current) throw new FriendServiceError("stale_owner_context", 403);
        },
      };
    },
    hash: async (file, { onProgress }) => digest ?? sha256OfBlob(file, onProgress),
  };
}

const paths = () => service.log.map((entry) => entry.path.replace(/upload-[0-9a-f]{64}/, "<id>"));

describe("uploading a browser file", () => {
  it("sends an empty file with begin and finish only, reporting progress 1", async () => {
    const progress: [string, number][] = [];
    const result = await uploadBrowserFile(new File([], "empty.txt"), deps(), {
      onProgress: (phase, fraction) => progress.push([phase, fraction]),
    });
    expect(result).toMatchObject({ name: "empty.txt", size: 0, kind: "file", mime: "application/octet-stream" });
    expect(paths()).toEqual(["/frends/reception/uploads/begin", "/frends/reception/uploads/finish"]);
    expect(progress).toEqual([["hashing", 1]]);
  });

  it("sends a larger file in 2 MiB requests that the service reassembles byte for byte", async () => {
    const bytes = randomBytes(2 * SLICE_BYTES + 5);
    const progress: number[] = [];
    const result = await uploadBrowserFile(new File([bytes], "clip.MOV"), deps(), {
      onProgress: (phase, fraction) => phase === "uploading" && progress.push(fraction),
    });
    expect(result).toMatchObject({ size: bytes.length, kind: "video", mime: "video/quicktime" });
    expect(paths()).toEqual([
      "/frends/reception/uploads/begin",
      "/frends/reception/uploads/<id>/block/0",
      "/frends/reception/uploads/<id>/block/64",
      "/frends/reception/uploads/<id>/block/128",
      "/frends/reception/uploads/finish",
    ]);
    expect(progress).toEqual([SLICE_BYTES / bytes.length, (2 * SLICE_BYTES) / bytes.length, 1]);
    const fileId = world.files.upload("1000042", result.uploadId).fileId;
    expect(world.files.read(fileId ?? "")?.equals(bytes)).toBe(true);

    // The same bytes again: the service already has them, so its first answer is the final one.
    service.log.length = 0;
    expect(await uploadBrowserFile(new File([bytes], "again.bin"), deps())).toMatchObject({ size: bytes.length });
    expect(paths()).toEqual(["/frends/reception/uploads/begin"]);
  });

  it("stops when an acknowledgement does not advance", async () => {
    const hook = (path: string, data: unknown) => {
      if (path !== "uploads/begin") return;
      const { id } = data as { id: string };
      service.faults.set([
        {
          path: `/frends/reception/uploads/${id}/block/*`,
          status: 200,
          body: { ok: true, data: { id, size: 3 * SLICE_BYTES, nextIndex: 0, receivedBytes: 0, state: "uploading" } },
        },
      ]);
    };
    await expect(
      uploadBrowserFile(new File([randomBytes(3 * SLICE_BYTES)], "a.bin"), deps(hook)),
    ).rejects.toMatchObject({
      code: "friend_attachment_invalid_ack",
    });
    expect(paths().filter((p) => p.includes("/block/"))).toHaveLength(1);
  });

  it("stops before the next block once the account changed", async () => {
    const hook = (path: string) => {
      if (path.includes("/block/0")) owner = "1000043";
    };
    await expect(
      uploadBrowserFile(new File([randomBytes(3 * SLICE_BYTES)], "a.bin"), deps(hook)),
    ).rejects.toMatchObject({
      code: "stale_owner_context",
    });
    expect(paths().filter((p) => p.includes("/block/"))).toEqual(["/frends/reception/uploads/<id>/block/0"]);
  });

  it("is refused at finish when the bytes do not match the digest", async () => {
    await expect(
      uploadBrowserFile(new File([randomBytes(100)], "a.bin"), deps(undefined, "0".repeat(64))),
    ).rejects.toMatchObject({ code: "friend_upload_hash_mismatch" });
  });
});
