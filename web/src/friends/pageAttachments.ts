import type { Accessor } from "solid-js";
import { cloudIdentityGeneration, onCloudIdentityChange } from "../auth/cloudIdentity";
import { friendText } from "./friendTexts";
import { invokeDesktop, isInShell } from "../native/bridge";
import { daemonBaseUrl, isLoopbackHostname } from "../native/runtime";
import { daemonFetch } from "../services/daemon/client";
import { FILE_STREAM_PATH } from "../services/friends/requestClasses";
import { friendClient } from "../services/friends/pageFriendClient";
import { FriendServiceError } from "../services/friends/serviceError";
import { systemClock } from "../shared/clock";
import { type FileComposer, type FileInspection, createFileComposer } from "./fileComposer";
import { type FriendFiles, createFriendFiles } from "./friendFiles";
import { hashFile } from "./hashFile";
import { uploadBrowserFile } from "./uploadFile";

// The attachment stores as the friends workspace makes them for the page: the page's friend client,
// the shell's file dialog when there is a shell, and the daemon's system-app route for "locate".

const owner = { revision: cloudIdentityGeneration, onChange: onCloudIdentityChange };

const fileJson = (path: string, body: unknown) =>
  friendClient.request({ class: "file-json", path: `/frends/reception/${path}`, method: "POST", body, mode: "json" });

async function reveal(target: string): Promise<void> {
  const response = await daemonFetch(`${daemonBaseUrl()}/sysapp/open-external`, {
    method: "POST",
    credentials: "omit",
    redirect: "error",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ action: "reveal", target }),
  });
  const answer = (await response.json().catch(() => null)) as { ok?: unknown } | null;
  if (!response.ok || answer?.ok === false)
    throw new FriendServiceError("friend_attachment_locate_failed", response.status);
}

export function createPageFriendFiles(): FriendFiles {
  return createFriendFiles({
    clock: systemClock,
    request: fileJson,
    content: (body) =>
      friendClient.request<Blob>({
        class: "file-stream",
        path: FILE_STREAM_PATH,
        method: "POST",
        body,
        mode: "stream",
      }),
    reception: (path, body) => friendClient.reception(path, body),
    reveal,
    ...(isInShell()
      ? {
          saveDialog: async ({ title, defaultPath }) =>
            (await invokeDesktop("desktop_fs_dialog", { mode: "save-file", title, defaultPath })) ?? null,
        }
      : {}),
    browserDownload: (url, name) => {
      const link = document.createElement("a");
      link.href = url;
      link.download = name;
      link.click();
    },
    daemonBaseUrl,
    daemonIsLoopback: () => {
      try {
        return isLoopbackHostname(new URL(daemonBaseUrl()).hostname);
      } catch {
        return false;
      }
    },
    owner,
    saveTitle: () => friendText("friendFiles.save"),
  });
}

export function createPageFileComposer(options: {
  conversation: Accessor<string | null>;
  allowed: Accessor<boolean>;
  reason: Accessor<string>;
  maxBytes: Accessor<number>;
  openBrowserPicker(accept: string): void;
}): FileComposer {
  return createFileComposer({
    ...options,
    ...(isInShell()
      ? {
          pickNative: async ({ title, filters }) =>
            (await invokeDesktop("desktop_fs_dialog", { mode: "pick-file", title, ...(filters ? { filters } : {}) })) ??
            null,
        }
      : {}),
    inspect: async (path) => (await fileJson("files/inspect", { path })) as FileInspection,
    upload: (file, { signal, onProgress }) =>
      uploadBrowserFile(
        file,
        {
          request: (path, body, requestSignal) =>
            friendClient.request({
              class: "file-json",
              path: `/frends/reception/${path}`,
              method: "POST",
              body,
              mode: "json",
              signal: requestSignal,
            }),
          captureOwner: () => friendClient.captureOwnerContext(),
          hash: (blob, hashOptions) => hashFile(blob, hashOptions),
        },
        { signal, onProgress },
      ),
    owner,
  });
}
