import type { TextStorage } from "../native/storage";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";

// Which agent kernel the local engine runs. Asked once per tab: the answer lives in memory and in
// session storage, so a reload in the same tab passes the kernel gate without waiting on the engine.

export type AgentKernel = "rud" | "kilo";

export const KERNEL_CACHE_KEY = "vask:agent-kernel";

export interface KernelCacheDeps {
  /** The engine's health, read anonymously and without the HTTP cache. */
  readHealth(): Promise<unknown>;
  /** The tab's session storage. */
  storage: TextStorage;
}

export interface KernelCache {
  /** The cached kernel unless forced; otherwise the engine's answer, or undefined when it gave none. */
  resolveKernel(force?: boolean): Promise<AgentKernel | undefined>;
}

const isKernel = (value: unknown): value is AgentKernel => value === "rud" || value === "kilo";

export function createKernelCache(deps: KernelCacheDeps): KernelCache {
  let memory: AgentKernel | undefined;
  return {
    async resolveKernel(force = false) {
      if (!force) {
        if (memory) return memory;
        const stored = deps.storage.readText(KERNEL_CACHE_KEY);
        if (isKernel(stored)) return (memory = stored);
      }
      try {
        const health = await deps.readHealth();
        memory = isRecord(health) && health.kernel === "rud" ? "rud" : "kilo";
      } catch {
        memory = undefined;
        return undefined;
      }
      deps.storage.writeText(KERNEL_CACHE_KEY, memory);
      return memory;
    },
  };
}

export const [KernelCacheProvider, useKernelCache] = createStoreContext<KernelCache>("useKernelCache");
