import { createSignal } from "solid-js";

// A reply's narration transcript, opened and closed under the reply. Each opening asks for the
// digest again (the digests keep their own cache); a result that arrives after the panel was closed
// or reopened is dropped.

export type NarrationState =
  { kind: "closed" } | { kind: "loading" } | { kind: "shown"; text: string } | { kind: "failed" };

export function createNarration(load: () => Promise<string>) {
  const [state, setState] = createSignal<NarrationState>({ kind: "closed" });
  let round = 0;

  async function toggle(): Promise<void> {
    const mine = ++round;
    if (state().kind !== "closed") return void setState({ kind: "closed" });
    setState({ kind: "loading" });
    try {
      const text = await load();
      if (mine === round) setState({ kind: "shown", text });
    } catch {
      if (mine === round) setState({ kind: "failed" });
    }
  }

  return { state, toggle, open: () => state().kind !== "closed" };
}
