import { createSignal } from "solid-js";
import { isRecord } from "../../shared/json";

// The instructions the daemon's agent follows when it answers friends. Saved with the revision it
// was loaded at, so two windows editing at once cannot silently overwrite each other.

export const MAX_PROMPT = 6_000;

export interface ReceptionPolicyDeps {
  load(): Promise<unknown>;
  save(body: { revision: unknown; prompt: string }): Promise<unknown>;
  ownerRevision(): number;
  onOwnerChange(listener: () => void): () => void;
}

export function createReceptionPolicy(deps: ReceptionPolicyDeps) {
  const [prompt, setPrompt] = createSignal("");
  const [revision, setRevision] = createSignal<unknown>(null);
  const [saving, setSaving] = createSignal(false);
  /** "friends.reception.saved", "friends.reception.failed" or "". */
  const [status, setStatus] = createSignal("");
  let loaded = false;

  async function load(): Promise<void> {
    const owner = deps.ownerRevision();
    try {
      const answer = await deps.load();
      if (owner !== deps.ownerRevision() || !isRecord(answer)) return;
      setPrompt(typeof answer.prompt === "string" ? answer.prompt : "");
      setRevision(answer.revision ?? null);
      loaded = true;
    } catch {
      if (owner === deps.ownerRevision()) setStatus("friends.reception.failed");
    }
  }

  /** Loads once; later friend changes reload through `load`. */
  const ensureLoaded = () => (loaded ? Promise.resolve() : load());

  async function save(): Promise<void> {
    const text = prompt();
    if (saving() || !text.trim()) return;
    const owner = deps.ownerRevision();
    setSaving(true);
    setStatus("");
    try {
      const answer = await deps.save({ revision: revision(), prompt: text.slice(0, MAX_PROMPT) });
      if (owner !== deps.ownerRevision()) return;
      if (isRecord(answer) && "revision" in answer) setRevision(answer.revision);
      setStatus("friends.reception.saved");
    } catch {
      if (owner === deps.ownerRevision()) setStatus("friends.reception.failed");
    } finally {
      setSaving(false);
    }
  }

  deps.onOwnerChange(() => {
    loaded = false;
    setPrompt("");
    setRevision(null);
    setStatus("");
    void load();
  });

  return {
    prompt,
    setPrompt: (text: string) => setPrompt(text.slice(0, MAX_PROMPT)),
    saving,
    status,
    load,
    ensureLoaded,
    save,
  };
}

export type ReceptionPolicy = ReturnType<typeof createReceptionPolicy>;
