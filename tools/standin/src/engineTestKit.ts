import { after } from "node:test";
import { createEngine } from "./roles/engine.js";
import { listen } from "./sseReader.js";

// An engine stand-in in this process on a free port, for the stand-in's own tests: its control
// functions, JSON requests and its event streams.

export type Answer = { status: number; body: Record<string, any> };

export async function startEngine(env: NodeJS.ProcessEnv = {}) {
  const engine = createEngine(env);
  const port = await engine.service.listen(0);
  after(async () => {
    engine.events.close();
    await engine.service.close();
  });
  const base = `http://127.0.0.1:${port}`;
  const json = async (
    method: string,
    route: string,
    body?: unknown,
    headers: Record<string, string> = {},
  ): Promise<Answer> => {
    const r = await fetch(base + route, {
      method,
      headers: body === undefined ? headers : { "content-type": "application/json", ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return { status: r.status, body: text ? JSON.parse(text) : {} };
  };
  return {
    engine,
    sessions: engine.sessions,
    base,
    json,
    stream: (path: string) => listen(base + path),
    page: async (id: string, query = "limit=30") =>
      (await json("GET", `/agent/sessions/${id}/messages?view=1&${query}`)).body,
    newSession: async () => (await json("POST", "/agent/sessions", {})).body.id as string,
  };
}
