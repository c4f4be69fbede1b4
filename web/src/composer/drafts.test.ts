import { describe, expect, it } from "vitest";
import { type DraftStorage, MAX_DRAFT_CHARS, draftKey, loadDraft, saveDraft } from "./drafts";

/** Storage with a quota: a write whose value is longer than `quota` fails, as a full localStorage does. */
function storage(quota = Infinity) {
  const values = new Map<string, string>();
  const writes: number[] = [];
  const store: DraftStorage = {
    read: (key) => values.get(key),
    write(key, value, onError) {
      writes.push(value.length);
      if (value.length > quota) onError(new DOMException("full", "QuotaExceededError"));
      else values.set(key, value);
    },
    remove: (key) => void values.delete(key),
  };
  return { store, values, writes };
}

const image = (name: string, chars: number) => ({
  mime: "image/png",
  name,
  size: chars,
  url: `data:image/png;base64,${"A".repeat(chars)}`,
});

describe("draft storage", () => {
  it("keys drafts by home workspace or session", () => {
    expect(draftKey({ kind: "home", workspace: "/w/a" })).toBe("vask:agent-draft:home:/w/a");
    expect(draftKey({ kind: "home", workspace: null })).toBe("vask:agent-draft:home:default");
    expect(draftKey({ kind: "session", sessionId: "s1" })).toBe("vask:agent-draft:session:s1");
  });

  it("six large images above the bound keep the text and the smaller images, largest dropped first", () => {
    const { store, values } = storage();
    const sizes = [1_200_000, 1_500_000, 300_000, 1_400_000, 200_000, 1_000_000];
    const attachments = sizes.map((chars, i) => image(`i${i}.png`, chars));
    const kept = saveDraft(store, "k", { text: "hello", attachments }, 1);
    expect(kept.map((a) => a.name)).toEqual(["i0.png", "i2.png", "i4.png", "i5.png"]);
    expect(values.get("k")!.length).toBeLessThanOrEqual(MAX_DRAFT_CHARS);
    expect(loadDraft(store, "k")).toEqual({ text: "hello", attachments: kept });
  });

  it("a failing write drops the longest URL and tries again; with nothing left the text is written once", () => {
    const fits = storage(1_500);
    const kept = saveDraft(fits.store, "k", { text: "t", attachments: [image("a", 1_000), image("b", 400)] }, 1);
    expect(kept.map((a) => a.name)).toEqual(["b"]);
    expect(fits.writes).toHaveLength(2);

    const full = storage(0);
    expect(saveDraft(full.store, "k", { text: "t", attachments: [image("a", 10), image("b", 20)] }, 1)).toEqual([]);
    expect(full.writes).toHaveLength(3);
    expect(full.values.has("k")).toBe(false);
  });

  it("keeps staged uploads by reference and only data URLs otherwise; an empty draft removes the key", () => {
    const { store, values } = storage();
    const staged = {
      mime: "image/png",
      name: "big.png",
      size: 9,
      url: "http://127.0.0.1:1/agent/asset/x",
      stagingRef: `staging:${"a".repeat(24)}`,
      assetId: "b".repeat(64),
    };
    const stray = [
      { mime: "image/png", name: "remote.png", size: 1, url: "https://example.com/x.png" },
      { mime: "text/plain", name: "badref.txt", size: 1, url: "", stagingRef: "staging:XYZ" },
      { name: "nomime", url: "data:," },
    ];
    saveDraft(store, "k", { text: "", attachments: [staged, ...stray] as never }, 1);
    expect(loadDraft(store, "k")!.attachments).toEqual([{ ...staged, url: "" }]);
    saveDraft(store, "k", { text: "", attachments: [] }, 2);
    expect(values.has("k")).toBe(false);
  });
});
