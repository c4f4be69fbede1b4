import { sha256OfBlob } from "./fileHash";

// Hashes one file off the page's thread: {file} in; progress messages, then the digest or an error.

// The page's lib types have no worker scope; this is all of it the worker uses.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = async (event: MessageEvent<{ file?: unknown }>) => {
  const file = event.data?.file;
  try {
    if (!(file instanceof Blob)) throw new Error("not a blob");
    const sha256 = await sha256OfBlob(file, (bytes) => scope.postMessage({ type: "progress", bytes }));
    scope.postMessage({ type: "done", sha256 });
  } catch {
    scope.postMessage({ type: "error" });
  }
};
