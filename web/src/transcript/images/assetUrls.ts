import { type Accessor, createSignal } from "solid-js";

// Asset URLs of session images: asked of the engine once per asset id and shared by every row that
// shows the image; a failure stays until the user retries.

export type AssetState = { status: "loading" } | { status: "ready"; url: string } | { status: "failed"; error: string };

export interface AssetUrlClient {
  getImageAssetUrl(assetId: string, opts?: { signal?: AbortSignal }): Promise<{ url: string }>;
}

export function createAssetUrls(client: AssetUrlClient) {
  const states = new Map<string, [Accessor<AssetState>, (next: AssetState) => void]>();

  function fetchUrl(assetId: string, set: (next: AssetState) => void): void {
    set({ status: "loading" });
    client.getImageAssetUrl(assetId).then(
      (answer) => set(answer.url ? { status: "ready", url: answer.url } : { status: "failed", error: "no url" }),
      (error: unknown) => set({ status: "failed", error: error instanceof Error ? error.message : String(error) }),
    );
  }

  return {
    /** The asset's URL state, asked for on first use. */
    assetUrl(assetId: string): Accessor<AssetState> {
      let entry = states.get(assetId);
      if (!entry) {
        const [state, setState] = createSignal<AssetState>({ status: "loading" });
        entry = [state, setState];
        states.set(assetId, entry);
        fetchUrl(assetId, setState);
      }
      return entry[0];
    },
    retryAsset(assetId: string): void {
      const entry = states.get(assetId);
      if (entry) fetchUrl(assetId, entry[1]);
    },
  };
}
