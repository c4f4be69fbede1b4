import { type Accessor, createSignal } from "solid-js";
import { isRecord } from "../../shared/json";
import { type Toast, failureText } from "../settingControl";
import { type LoadState, noteRestart } from "./namedListStore";

export interface McpServer {
  name: string;
  transport: "stdio" | "http";
  command?: string;
  args?: string[];
  env?: Record<string, string>;
  url?: string;
  enabled: boolean;
  status?: string;
  level?: "project" | "user";
  [key: string]: unknown;
}

export interface McpDraft {
  name: string;
  transport: "stdio" | "http";
  command: string;
  args: string;
  url: string;
  env: string;
}

/** "KEY=value" lines; a line without "=" or starting with it is skipped. */
export function parseEnvLines(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    const cut = line.indexOf("=");
    if (cut <= 0) continue;
    env[line.slice(0, cut).trim()] = line.slice(cut + 1).trim();
  }
  return env;
}

export type McpDraftCheck = { ok: true; server: McpServer } | { ok: false; reason: "invalid" | "duplicate" };

/** The server a filled-in dialog adds, or why it cannot. */
export function serverFromDraft(draft: McpDraft, existing: readonly { name: string }[]): McpDraftCheck {
  const name = draft.name.trim();
  const command = draft.command.trim();
  const url = draft.url.trim();
  if (!name || (draft.transport === "stdio" && !command) || (draft.transport === "http" && !/^https?:\/\//.test(url)))
    return { ok: false, reason: "invalid" };
  if (existing.some((server) => server.name === name)) return { ok: false, reason: "duplicate" };
  const args = draft.args.split(/\s+/).filter(Boolean);
  const env = parseEnvLines(draft.env);
  // Keys in the order the engine writes them to its file.
  const server: Record<string, unknown> = { name, transport: draft.transport };
  if (draft.transport === "stdio") {
    server.command = command;
    if (args.length) server.args = args;
  }
  if (Object.keys(env).length) server.env = env;
  if (draft.transport === "http") server.url = url;
  Object.assign(server, { enabled: true, status: "connected", level: "project" });
  return { ok: true, server: server as McpServer };
}

export function readServers(answer: unknown): McpServer[] | undefined {
  if (!isRecord(answer) || !Array.isArray(answer.servers)) return undefined;
  return answer.servers.filter((raw): raw is McpServer => isRecord(raw) && typeof raw.name === "string" && !!raw.name);
}

/** The command line a stdio server runs. */
export const commandLine = (server: McpServer) => [server.command ?? "", ...(server.args ?? [])].join(" ");

export interface McpClient {
  getMcp(): Promise<unknown>;
  putMcp(servers: unknown): Promise<unknown>;
}

export interface McpStore {
  state: Accessor<LoadState>;
  servers: Accessor<McpServer[]>;
  busy: Accessor<boolean>;
  load(): Promise<void>;
  setEnabled(name: string, enabled: boolean): Promise<boolean>;
  remove(name: string): Promise<boolean>;
  add(server: McpServer): Promise<boolean>;
}

class Duplicate extends Error {}

/**
 * The MCP servers. The engine takes the whole list on every write, and its file may have been
 * edited by hand or by the agent since the page read it, so each change reads the list again and
 * applies itself by name to that.
 */
export function createMcpStore(deps: { client: McpClient; toast: Toast; duplicateText: () => string }): McpStore {
  const [state, setState] = createSignal<LoadState>({ kind: "loading" });
  const [servers, setServers] = createSignal<McpServer[]>([]);
  const [busy, setBusy] = createSignal(false);

  async function load() {
    setState({ kind: "loading" });
    try {
      setServers(readServers(await deps.client.getMcp()) ?? []);
      setState({ kind: "ready" });
    } catch (error) {
      setState({ kind: "failed", message: failureText(error) });
    }
  }

  async function change(apply: (list: McpServer[]) => McpServer[]): Promise<boolean> {
    if (busy()) return false;
    setBusy(true);
    const shown = servers();
    try {
      setServers(apply(shown));
      const fresh = readServers(await deps.client.getMcp()) ?? [];
      const next = apply(fresh);
      const answer = await deps.client.putMcp(next);
      setServers(readServers(answer) ?? next);
      noteRestart(answer, deps.toast);
      return true;
    } catch (error) {
      setServers(shown);
      deps.toast(error instanceof Duplicate ? deps.duplicateText() : failureText(error), "error");
      return false;
    } finally {
      setBusy(false);
    }
  }

  return {
    state,
    servers,
    busy,
    load,
    setEnabled: (name, enabled) =>
      change((list) => list.map((server) => (server.name === name ? { ...server, enabled } : server))),
    remove: (name) => change((list) => list.filter((server) => server.name !== name)),
    add: (server) =>
      change((list) => {
        if (list.some((other) => other.name === server.name)) throw new Duplicate();
        return [...list, server];
      }),
  };
}
