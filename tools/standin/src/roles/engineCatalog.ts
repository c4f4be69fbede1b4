import { readdirSync, statSync } from "node:fs";
import { HttpError, type Request } from "../service.js";
import { type AgentRoute, type Json, hex, isObject, notFound, objectBody, ok, text } from "./engineAgentKit.js";
import type { EventsApi } from "./engineState.js";
import type { EngineWorkspaceSwitches } from "./engineWorkspaceFaults.js";

const HOME = "/home/user";

// A small fixed folder tree for the folder picker.
const TREE: Record<string, string[]> = {
  "/": ["home"],
  "/home": ["user"],
  [HOME]: ["Documents", "projects", "vask-workspace"],
  [`${HOME}/Documents`]: [],
  [`${HOME}/projects`]: ["demo", "notes"],
  [`${HOME}/projects/demo`]: ["docs", "src"],
  [`${HOME}/projects/demo/docs`]: [],
  [`${HOME}/projects/demo/src`]: [],
  [`${HOME}/projects/notes`]: [],
  [`${HOME}/vask-workspace`]: [],
};
const FILES = ["README.md", "package.json", "src/main.ts", "src/upload.ts", "docs/guide.md"];

/** The engine keeps workspace marks under one spelling of each folder. */
function metaKey(path: string): string {
  let key = path.replace(/\\/g, "/");
  while (key.length > 1 && key.endsWith("/")) key = key.slice(0, -1);
  return /^[a-zA-Z]:\//.test(key) ? key.toLowerCase() : key;
}

function isFolder(path: string): boolean {
  try {
    return path.startsWith("/") && statSync(path).isDirectory();
  } catch {
    return false;
  }
}

function subfolders(path: string): string[] {
  try {
    return readdirSync(path, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name)
      .sort();
  } catch {
    return [];
  }
}

function parentOf(path: string): string | null {
  if (path === "/") return null;
  const cut = path.lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

function mergeAux(base: Json, patch: Json): Json {
  const merged: Json = { ...base };
  for (const [key, value] of Object.entries(patch))
    merged[key] = isObject(value) && isObject(base[key]) ? mergeAux(base[key] as Json, value) : value;
  return merged;
}

/** Workspace and files, extensions, and the smaller settings areas (providers and memory have their own files). */
export function registerEngineCatalog(
  route: AgentRoute,
  switches: EngineWorkspaceSwitches,
  events?: Pick<EventsApi, "publish">,
) {
  const configUpdated = (key: string) =>
    events?.publish(["global"], { type: "config.updated", ts: Date.now(), data: { key } });
  const state = {
    workspace: {
      current: `${HOME}/projects/demo` as string | null,
      recents: [`${HOME}/projects/demo`, `${HOME}/projects/notes`],
      meta: {} as Record<string, Json>,
    },
    extensions: [
      {
        name: "git-helper",
        enabled: true,
        version: "1.2.0",
        source: "user",
        description: "Git 提交与分支助手",
        path: `${HOME}/.tond/rud-agent/extensions/git-helper`,
      },
      { name: "web-fetch", enabled: true, version: "0.4.1", source: "tond-builtin", description: "网页抓取" },
    ] as Json[],
    skills: [
      { name: "summarize", enabled: true, source: "user", description: "总结长文" },
      { name: "release-notes", enabled: false, source: "project", description: "写发布说明" },
    ] as Json[],
    mcpServers: [
      {
        name: "filesystem",
        transport: "stdio",
        command: "npx",
        args: ["-y", "@modelcontextprotocol/server-filesystem", HOME],
        enabled: true,
        status: "connected",
        level: "user",
      },
    ] as unknown,
    themes: [
      { id: "charcoal", name: "Charcoal", source: "builtin", base: "dark", status: "ok", tokens: {} },
      { id: "paper", name: "Paper", source: "builtin", base: "light", status: "ok", tokens: {} },
      {
        id: "broken-neon",
        name: "Neon",
        source: "user",
        base: "dark",
        status: "corrupted",
        tokens: {},
        error: "tokens.json: unexpected end of input",
      },
    ] as Json[],
    commands: [{ name: "review", description: "Review the staged changes", managed: false }] as Json[],
    aux: {
      autocomplete: { debounceMs: 300, maxChars: 120, maxSentence: 1 },
      model: null,
      asr: { model: null },
      tts: { model: null, voice: null },
      ttsDigest: { systemPrompt: null, contextScope: "last" },
      homeInsights: { systemPrompt: null, enabled: true },
    } as Json,
    binding: null as unknown,
  };

  route("GET", "/agent/health", () => ok({ ok: true, kernel: "rud", version: "0.0.0-standin" }));

  // workspace and files
  // The demo project is a git checkout, so the home has a repository and branch to show.
  const vcsOf = (current: string | null) =>
    current?.startsWith(`${HOME}/projects/demo`)
      ? [{ type: "git", repoName: "demo", repoRoot: `${HOME}/projects/demo`, branch: "main" }]
      : [];
  const workspace = () =>
    ok({
      current: state.workspace.current,
      recents: state.workspace.recents,
      meta: state.workspace.meta,
      vcs: vcsOf(state.workspace.current),
    });
  route("GET", "/agent/workspace", workspace);
  route("POST", "/agent/workspace", (req) => {
    const path = text(objectBody(req), "path");
    // The native picker hands over real folders, so any existing one on disk is taken as well.
    if (!(path in TREE) && !isFolder(path)) throw new HttpError(400, "no such folder", "workspace.invalid");
    state.workspace.current = path;
    state.workspace.recents = [path, ...state.workspace.recents.filter((p) => p !== path)].slice(0, 10);
    return workspace();
  });
  route("GET", "/agent/workspace/access", (req) => {
    const path = req.query.get("path") ?? state.workspace.current ?? "";
    if (switches.accessDenied)
      return ok({
        ok: false,
        code: "workspace.permission_denied",
        message: `Operation not permitted: ${path}`,
        relocatePath: `${HOME}/vask-workspace`,
      });
    return ok({ ok: true });
  });
  route("GET", "/agent/workspace/vcs", (req) => ok({ vcs: vcsOf(req.query.get("path") ?? state.workspace.current) }));
  route("DELETE", "/agent/workspace/recents", (req) => {
    const key = metaKey(req.query.get("path") ?? "");
    state.workspace.recents = state.workspace.recents.filter((p) => metaKey(p) !== key);
    return workspace();
  });
  route("PATCH", "/agent/workspace/meta", (req) => {
    const { path, ...fields } = objectBody(req);
    if (typeof path !== "string") throw new HttpError(400, "path must be a text", "invalid_body");
    const key = metaKey(path);
    const entry: Json = { ...state.workspace.meta[key], ...fields };
    for (const field of Object.keys(entry)) if (entry[field] === null) delete entry[field];
    if (Object.keys(entry).length > 0) state.workspace.meta[key] = entry;
    else delete state.workspace.meta[key];
    return workspace();
  });
  route("GET", "/agent/fs/list", (req) => {
    const path = req.query.get("path") || HOME;
    const children = TREE[path] ?? (isFolder(path) ? subfolders(path) : notFound("folder"));
    const join = (name: string) => (path === "/" ? `/${name}` : `${path}/${name}`);
    return ok({ path, parent: parentOf(path), dirs: children.map((name) => ({ name, path: join(name) })) });
  });
  route("GET", "/agent/files/search", (req) => {
    const query = (req.query.get("query") ?? "").toLowerCase();
    return ok({ files: FILES.filter((f) => f.toLowerCase().includes(query)).map((path) => ({ path })) });
  });

  // themes, extensions, skills, MCP, dependencies, commands
  route("GET", "/agent/themes", () => ok({ themes: state.themes }));
  route("POST", "/agent/themes/import", (req) => {
    const content = text(objectBody(req), "content");
    let name = "Imported";
    try {
      const parsed = JSON.parse(content) as Json;
      if (typeof parsed.name === "string") name = parsed.name;
    } catch {
      throw new HttpError(400, "theme is not JSON", "theme.invalid");
    }
    const theme = { id: `theme_${hex(3)}`, name, source: "user", base: "dark", status: "ok", tokens: {} };
    state.themes.push(theme);
    return ok({ theme });
  });
  const toggle = (list: () => Json[], label: string) => (req: Request, params: Record<string, string>) => {
    const enabled = objectBody(req).enabled;
    if (typeof enabled !== "boolean") throw new HttpError(400, "enabled must be a boolean", "invalid_body");
    const item = list().find((x) => x.name === params.name) ?? notFound(label);
    item.enabled = enabled;
    return ok({ ok: true, requiresRestart: true });
  };
  route("GET", "/agent/extensions", () => ok({ extensions: state.extensions }));
  route(
    "PUT",
    "/agent/extensions/:name",
    toggle(() => state.extensions, "extension"),
  );
  route("POST", "/agent/extensions/install", (req) => {
    const packageRef = text(objectBody(req), "spec");
    state.extensions.push({ name: packageRef.split("@")[0], enabled: true, version: "0.1.0" });
    return ok({ ok: true, requiresRestart: true });
  });
  route("GET", "/agent/mcp", () => ok({ servers: state.mcpServers }));
  route(
    "PUT",
    "/agent/mcp",
    (req) => (
      (state.mcpServers = objectBody(req).servers ?? []),
      ok({ servers: state.mcpServers, requiresRestart: true })
    ),
  );
  route("GET", "/agent/skills", () => ok({ skills: state.skills }));
  route(
    "PUT",
    "/agent/skills/:name",
    toggle(() => state.skills, "skill"),
  );
  route("POST", "/agent/skills/reload", () => ok({ ok: true, skills: state.skills }));
  route("GET", "/agent/commands", () => ok({ commands: state.commands }));
  route("PUT", "/agent/commands/:name", (req, { name }) => {
    const command = { ...objectBody(req), name, managed: false };
    state.commands = [...state.commands.filter((c) => c.name !== name), command];
    return ok(command);
  });

  // auxiliary model and voice
  route("GET", "/agent/aux/config", () => ok(state.aux));
  // A PUT carries only what changed; nested objects merge, and null clears a key to its default.
  route("PUT", "/agent/aux/config", (req) => {
    state.aux = mergeAux(state.aux, objectBody(req));
    configUpdated("aux");
    return ok(state.aux);
  });
  route("GET", "/agent/aux/models", () =>
    ok({
      auxModels: [{ id: "rivivu-lite", label: "Rivivu Lite" }],
      asrModels: [{ id: "asr-1", label: "ASR" }],
      ttsModels: [{ id: "tts-1", label: "TTS" }],
      voices: [{ id: "xiaoyu", label: "小雨" }],
    }),
  );

  // memory
  route("GET", "/agent/memory/grants/pending", () => ok({ pending: [] }));
  for (const action of ["accept", "decline"]) route("POST", `/agent/memory/banks/:bank/grants/${action}`, () => ok());
  route("GET", "/agent/memory/binding", () => ok({ bank: state.binding }));
  route(
    "PUT",
    "/agent/memory/binding",
    (req) => ((state.binding = objectBody(req).bank ?? null), ok({ bank: state.binding })),
  );

  return state;
}
