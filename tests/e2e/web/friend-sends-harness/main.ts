// Test-only page: the interface's pending-send, hashing and upload modules, built from web/src and
// wired straight to a stand-in daemon's friend routes, for the browser tests. Never shipped.
import { createRoot } from "solid-js";
import { hashFile } from "../../../../web/src/friends/hashFile";
import { FriendServiceError } from "../../../../web/src/services/friends/serviceError";
import { openSealedRecord, sealIntent, storageScope } from "../../../../web/src/friends/pendingSeal";
import { createPendingStore } from "../../../../web/src/friends/pendingStore";
import { createFriendSendState } from "../../../../web/src/friends/sendQueue";
import { uploadBrowserFile } from "../../../../web/src/friends/uploadFile";
import { systemClock } from "../../../../web/src/shared/clock";

declare global {
  interface Window {
    __friendSends: unknown;
  }
}

const ACCOUNT_SERVICE = "http://account.invalid";

/** The friend service's envelope as the client reads it. */
async function friendRequest(daemonUrl: string, owner: string, path: string, body?: unknown): Promise<unknown> {
  const bytes = body instanceof Uint8Array;
  const response = await fetch(`${daemonUrl}${path}`, {
    method: body === undefined ? "GET" : "POST",
    cache: "no-store",
    credentials: "omit",
    headers: { "content-type": bytes ? "application/octet-stream" : "application/json", "x-vask-friend-owner": owner },
    body: body === undefined ? undefined : bytes ? (body as BodyInit) : JSON.stringify(body),
  });
  const reply = (await response.json()) as { ok?: unknown; data?: unknown; error?: { code?: string } };
  if (!response.ok || reply.ok !== true)
    throw new FriendServiceError(reply.error?.code ?? "friend_request_failed", response.status);
  return reply.data;
}

function sendState(daemonUrl: string, owner: string) {
  return createRoot(() =>
    createFriendSendState({
      clock: systemClock,
      store: createPendingStore(),
      owner: { owner: () => owner, revision: () => 1, onChange: () => () => undefined },
      accountServiceUrl: () => ACCOUNT_SERVICE,
      fetchPendingKey: () => friendRequest(daemonUrl, owner, "/frends/reception/pending-key"),
      receptionSend: (body) => friendRequest(daemonUrl, owner, "/frends/reception/send", body),
      command: () => Promise.reject(new FriendServiceError("invalid_request")),
      errorTextKey: (error) => (error as { code?: string }).code ?? "error",
    }),
  );
}

function upload(daemonUrl: string, owner: string, file: File) {
  return uploadBrowserFile(file, {
    request: (path, body) => friendRequest(daemonUrl, owner, `/frends/reception/${path}`, body),
    captureOwner: () => ({ current: () => undefined }),
    hash: (blob, options) => hashFile(blob, options),
  });
}

window.__friendSends = {
  sealIntent,
  openSealedRecord,
  storageScope: (owner: string) => storageScope(ACCOUNT_SERVICE, owner),
  createPendingStore,
  hashFile,
  sendState,
  upload,
};
