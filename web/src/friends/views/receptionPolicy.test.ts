import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { type ReceptionPolicyDeps, createReceptionPolicy } from "./receptionPolicy";

function setup(over: Partial<ReceptionPolicyDeps> = {}) {
  let revision = 1;
  const listeners = new Set<() => void>();
  const deps: ReceptionPolicyDeps = {
    load: vi.fn(async () => ({ prompt: "Be brief.", revision: 7 })),
    save: vi.fn(async () => ({ revision: 8 })),
    ownerRevision: () => revision,
    onOwnerChange: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
    ...over,
  };
  const policy = createRoot(() => createReceptionPolicy(deps));
  const changeOwner = () => {
    revision++;
    listeners.forEach((listener) => listener());
  };
  return { deps, policy, changeOwner };
}

describe("the AI reception instructions", () => {
  it("load once, save with the loaded revision and keep the one the daemon returns", async () => {
    const { deps, policy } = setup();
    await policy.ensureLoaded();
    await policy.ensureLoaded();
    expect(deps.load).toHaveBeenCalledTimes(1);
    expect(policy.prompt()).toBe("Be brief.");
    policy.setPrompt("Answer in English.");
    await policy.save();
    expect(deps.save).toHaveBeenLastCalledWith({ revision: 7, prompt: "Answer in English." });
    expect(policy.status()).toBe("friends.reception.saved");
    await policy.save();
    expect(deps.save).toHaveBeenLastCalledWith({ revision: 8, prompt: "Answer in English." });
  });

  it("refuse a blank text, cap it at 6,000 characters and tell a failed save", async () => {
    const { deps, policy } = setup({ save: vi.fn(async () => Promise.reject(new Error("conflict"))) });
    await policy.ensureLoaded();
    policy.setPrompt("   ");
    await policy.save();
    expect(deps.save).not.toHaveBeenCalled();
    policy.setPrompt("x".repeat(6_001));
    expect(policy.prompt()).toHaveLength(6_000);
    await policy.save();
    expect(policy.status()).toBe("friends.reception.failed");
    expect(policy.saving()).toBe(false);
  });

  it("clear on an owner change and load the new owner's", async () => {
    let answer!: (value: unknown) => void;
    const load = vi
      .fn<ReceptionPolicyDeps["load"]>()
      .mockResolvedValueOnce({ prompt: "Old owner", revision: 1 })
      .mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const { policy, changeOwner } = setup({ load });
    await policy.ensureLoaded();
    changeOwner();
    expect(policy.prompt()).toBe("");
    answer({ prompt: "New owner", revision: 2 });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(policy.prompt()).toBe("New owner");
  });
});
