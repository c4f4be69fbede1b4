import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { getDaemonLocalToken as daemonLocalToken } from "../services/daemon/client";
import {
  accountApiBaseUrl,
  adoptDaemonPort,
  adoptEnginePort,
  adoptFromDaemonReady,
  agentBaseUrl,
  daemonBaseUrl,
  daemonUrl,
  followServiceAddresses,
  initDesktopRuntime,
  isLoopbackHostname,
  onEngineAddressChange,
  popoutLabelFromSearch,
  popoutQuery,
  vaskServerUrl,
} from "./runtime";

afterEach(() => {
  delete window.__VASK_DESKTOP__;
  removeFakeShell();
});

describe("service addresses", () => {
  it("trims, drops trailing slashes and falls back to the loopback defaults", () => {
    window.__VASK_DESKTOP__ = {
      daemonUrl: "  http://127.0.0.1:23480// ",
      engineUrl: "",
      vaskServerBaseUrl: "https://srv.test/",
    };
    expect(daemonBaseUrl()).toBe("http://127.0.0.1:23480");
    expect(daemonUrl("health")).toBe("http://127.0.0.1:23480/health");
    expect(daemonUrl("/theme")).toBe("http://127.0.0.1:23480/theme");
    expect(daemonUrl("")).toBe("http://127.0.0.1:23480");
    expect(agentBaseUrl()).toBe("http://127.0.0.1:5231");
    expect(accountApiBaseUrl()).toBe("http://127.0.0.1:18080");
    expect(vaskServerUrl("v1")).toBe("https://srv.test/v1");
    window.__VASK_DESKTOP__ = { daemonUrl: "" };
    expect(daemonBaseUrl()).toBe("http://127.0.0.1:23478");
  });

  it.each([
    [0, undefined],
    [65536, undefined],
    [23479.5, undefined],
    [-1, undefined],
    [1, "http://127.0.0.1:1"],
    [65535, "http://127.0.0.1:65535"],
    ["HTTPS://x/", "HTTPS://x"],
    ["  http://127.0.0.1:23490//  ", "http://127.0.0.1:23490"],
    ["ftp://x", undefined],
    ["23480", undefined],
    ["", undefined],
    [null, undefined],
  ])("adopting %j as the daemon address gives %j", (value, expected) => {
    window.__VASK_DESKTOP__ = { daemonUrl: "http://127.0.0.1:23478", environment: "dev" };
    expect(adoptDaemonPort(value)).toBe(expected);
    expect(window.__VASK_DESKTOP__).toEqual({ daemonUrl: expected ?? "http://127.0.0.1:23478", environment: "dev" });
  });

  it("an adopted daemon address drops the cached local token; the engine's keeps it", async () => {
    let token = "first";
    const { invoke } = installFakeShell({ desktop_daemon_local_token: () => token });
    expect(await daemonLocalToken()).toBe("first");
    token = "second";
    adoptEnginePort(5233);
    expect(await daemonLocalToken()).toBe("first");
    expect(agentBaseUrl()).toBe("http://127.0.0.1:5233");
    adoptDaemonPort(23481);
    expect(await daemonLocalToken()).toBe("second");
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it("follows the shell's ready and fallback events, telling the engine's holders only of a new address", async () => {
    const { fire } = installFakeShell();
    const moved: string[] = [];
    const unlisten = onEngineAddressChange((url) => moved.push(url));
    const stop = followServiceAddresses();
    await Promise.resolve();
    fire("vask://daemon-ready", { port: 23482 });
    expect(daemonBaseUrl()).toBe("http://127.0.0.1:23482");
    fire("vask://daemon-port-fallback", { port: 23483, occupant: "nginx" });
    expect(daemonBaseUrl()).toBe("http://127.0.0.1:23483");
    fire("vask://engine-port-fallback", { port: 5235, occupant: "x" });
    expect(agentBaseUrl()).toBe("http://127.0.0.1:5235");
    fire("vask://engine-port-fallback", { port: 5235, occupant: "x" });
    fire("vask://engine-port-fallback", { port: "not a port" });
    expect(moved).toEqual(["http://127.0.0.1:5235"]);
    unlisten();
    adoptEnginePort(5236);
    expect(moved).toHaveLength(1);
    expect(adoptFromDaemonReady({ daemon_url: "http://127.0.0.1:23484/" })).toBe("http://127.0.0.1:23484");
    stop();
  });
});

describe("isLoopbackHostname", () => {
  it.each([
    ["localhost", true],
    [" LocalHost ", true],
    ["app.localhost", true],
    ["localhost.", false],
    ["localhost.evil.com", false],
    ["::1", true],
    ["[::1]", true],
    ["127.0.0.1", true],
    ["127.1.2.3", true],
    ["127.0.0.300", true],
    ["128.0.0.1", false],
    ["127.0.0", false],
    ["127.0.0.1.evil", false],
    ["", false],
    ["   ", false],
  ])("%j → %s", (host, expected) => {
    expect(isLoopbackHostname(host)).toBe(expected);
  });

  it("never calls a name loopback that a resolver would send elsewhere (names under a real domain)", () => {
    fc.assert(
      fc.property(fc.domain(), (domain) => {
        fc.pre(!domain.endsWith(".localhost") && domain !== "localhost");
        expect(isLoopbackHostname(domain)).toBe(false);
      }),
    );
  });
});

describe("initDesktopRuntime", () => {
  it("takes the shell's answer key by key, keeping what the answer lacks", async () => {
    window.__VASK_DESKTOP__ = { appVersion: "0.9", marketplaceUrl: "https://old.market" };
    installFakeShell({
      desktop_runtime_info: () => ({
        daemonUrl: "http://127.0.0.1:23481",
        engineUrl: "http://127.0.0.1:5232",
        environment: "dev",
      }),
    });
    expect(await initDesktopRuntime()).toBe("ready");
    expect(window.__VASK_DESKTOP__).toEqual({
      appVersion: "0.9",
      marketplaceUrl: "https://old.market",
      daemonUrl: "http://127.0.0.1:23481",
      engineUrl: "http://127.0.0.1:5232",
      environment: "dev",
    });
  });

  it("ignores an answer without any address, records a refusal, and does nothing outside the shell", async () => {
    expect(await initDesktopRuntime()).toBe("no-shell");
    expect(window.__VASK_DESKTOP__).toBeUndefined();

    installFakeShell({ desktop_runtime_info: () => ({ environment: "dev", daemonUrl: " " }) });
    expect(await initDesktopRuntime()).toBe("ready");
    expect(window.__VASK_DESKTOP__).toBeUndefined();

    installFakeShell({
      desktop_runtime_info: () => {
        throw "runtime state lock poisoned";
      },
    });
    expect(await initDesktopRuntime()).toBe("error");
    expect((window.__VASK_DIAGNOSTIC_EVENTS__ ?? []).at(-1)).toMatchObject({
      level: "error",
      service: "frontend",
      message: "runtime state lock poisoned",
    });
  });
});

describe("pop-out routes", () => {
  it("round-trips a label through the query and recognises only pop-out labels", () => {
    const label = "popout:app#1 x";
    expect(popoutQuery(label)).toBe("?popout-window=popout%3Aapp%231%20x");
    expect(popoutLabelFromSearch(popoutQuery(label))).toBe(label);
    expect(popoutLabelFromSearch("?popout-window=main")).toBeUndefined();
    expect(popoutLabelFromSearch("")).toBeUndefined();
  });
});
