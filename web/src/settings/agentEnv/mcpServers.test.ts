import { createRoot } from "solid-js";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { agentApi } from "../../services/agent";
import { useStandin } from "../../test-support/standin";
import { type McpDraft, createMcpStore, parseEnvLines, serverFromDraft } from "./mcpServers";

const draft = (patch: Partial<McpDraft>): McpDraft => ({
  name: "fs",
  transport: "stdio",
  command: "npx",
  args: "",
  url: "",
  env: "",
  ...patch,
});

describe("the add dialog's server", () => {
  it.each<[string, Partial<McpDraft>, "invalid" | "duplicate"]>([
    ["no name", { name: "  " }, "invalid"],
    ["stdio without a command", { command: " " }, "invalid"],
    ["http without a scheme", { transport: "http", url: "example.com/mcp" }, "invalid"],
    ["http with another scheme", { transport: "http", url: "ftp://example.com" }, "invalid"],
    ["a name already present", { name: "taken" }, "duplicate"],
  ])("%s is refused as %s", (_name, patch, reason) => {
    expect(serverFromDraft(draft(patch), [{ name: "taken" }])).toEqual({ ok: false, reason });
  });

  it("environment lines: trimmed, and lines without a key are skipped", () => {
    expect(parseEnvLines("A=1\n=2\nB\n  C = x=y  \n\n")).toEqual({ A: "1", C: "x=y" });
    expect(parseEnvLines("A=1\n=2\nB")).toEqual({ A: "1" });
  });

  it("builds stdio and http servers with only the keys they use", () => {
    expect(serverFromDraft(draft({ args: " -y  pkg ", env: "A=1" }), [])).toEqual({
      ok: true,
      server: {
        name: "fs",
        transport: "stdio",
        command: "npx",
        args: ["-y", "pkg"],
        env: { A: "1" },
        enabled: true,
        status: "connected",
        level: "project",
      },
    });
    const http = serverFromDraft(draft({ transport: "http", url: "https://x/mcp", command: "ignored" }), []);
    expect(http).toEqual({
      ok: true,
      server: {
        name: "fs",
        transport: "http",
        url: "https://x/mcp",
        enabled: true,
        status: "connected",
        level: "project",
      },
    });
  });
});

describe("MCP changes against the engine", () => {
  const engine = useStandin("engine");
  beforeAll(() => {
    window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  });
  afterAll(() => {
    delete window.__VASK_DESKTOP__;
  });

  const serversOnEngine = async () =>
    ((await agentApi.getMcp()) as { servers: { name: string; enabled: boolean }[] }).servers;

  function open() {
    const toast = vi.fn();
    const store = createRoot(() => createMcpStore({ client: agentApi, toast, duplicateText: () => "dup" }));
    return { store, toast };
  }

  it("a server added elsewhere after the page read the list survives a toggle", async () => {
    await agentApi.putMcp([{ name: "a", transport: "stdio", command: "a", enabled: true }]);
    const { store, toast } = open();
    await store.load();
    expect(store.servers().map((s) => s.name)).toEqual(["a"]);
    // the agent (or a hand edit) adds one behind the page's back
    await agentApi.putMcp([
      ...(await serversOnEngine()),
      { name: "b", transport: "http", url: "http://b", enabled: true },
    ]);
    expect(await store.setEnabled("a", false)).toBe(true);
    expect(await serversOnEngine()).toEqual([
      expect.objectContaining({ name: "a", enabled: false }),
      expect.objectContaining({ name: "b", enabled: true }),
    ]);
    expect(store.servers().map((s) => s.name)).toEqual(["a", "b"]);
    expect(toast).toHaveBeenCalledWith("已保存，重启会话后生效", "info");
  });

  it("an add whose name appeared meanwhile is refused; a failed write brings the list back", async () => {
    await agentApi.putMcp([]);
    const { store, toast } = open();
    await store.load();
    await agentApi.putMcp([{ name: "c", transport: "stdio", command: "c", enabled: true }]);
    expect(await store.add({ name: "c", transport: "stdio", command: "other", enabled: true })).toBe(false);
    expect(toast).toHaveBeenLastCalledWith("dup", "error");
    expect(store.servers()).toEqual([]);

    await store.load();
    engine.setFaults([{ method: "PUT", path: "/agent/mcp", status: 500, body: { message: "read-only file" } }]);
    expect(await store.remove("c")).toBe(false);
    expect(toast).toHaveBeenLastCalledWith("read-only file", "error");
    expect(store.servers().map((s) => s.name)).toEqual(["c"]);
  });
});
