import { beforeEach, describe, expect, it } from "vitest";
import { sessionWebStorage } from "../native/storage";
import { agentApi } from "../services/agent";
import { useStandin } from "../test-support/standin";
import { KERNEL_CACHE_KEY, createKernelCache } from "./kernel";

const engine = useStandin("engine");
const healthReads = () => engine.role.service.log.filter((r) => r.path === "/agent/health").length;
const newTab = () => createKernelCache({ readHealth: () => agentApi.health(), storage: sessionWebStorage });

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  sessionStorage.clear();
});

describe("the kernel cache", () => {
  it("asks the engine once per tab, and a reload in the tab takes the stored answer", async () => {
    const cache = newTab();
    expect(await cache.resolveKernel()).toBe("rud");
    expect(await cache.resolveKernel()).toBe("rud");
    expect(healthReads()).toBe(1);
    expect(sessionStorage.getItem(KERNEL_CACHE_KEY)).toBe("rud");
    expect(await newTab().resolveKernel()).toBe("rud");
    expect(healthReads()).toBe(1);
  });

  it("reads the engine again when forced; any kernel but rud is kilo", async () => {
    const cache = newTab();
    await cache.resolveKernel();
    engine.setFaults([{ path: "/agent/health", status: 200, body: { kernel: "omega" } }]);
    expect(await cache.resolveKernel(true)).toBe("kilo");
    expect(sessionStorage.getItem(KERNEL_CACHE_KEY)).toBe("kilo");
    expect(healthReads()).toBe(2);
  });

  it("gives no kernel when the health read fails, and forgets the one it held", async () => {
    const cache = newTab();
    engine.setFaults([{ path: "/agent/health", status: 200, body: { kernel: "rud" }, times: 1 }]);
    expect(await cache.resolveKernel()).toBe("rud");
    sessionStorage.clear();
    engine.setFaults([{ path: "/agent/health", status: 503 }]);
    expect(await cache.resolveKernel(true)).toBeUndefined();
    expect(await cache.resolveKernel()).toBeUndefined();
    expect(healthReads()).toBe(3);
  });
});
