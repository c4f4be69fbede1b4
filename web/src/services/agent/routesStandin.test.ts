import { afterAll, beforeAll, expect, it } from "vitest";
import { createEngine } from "../../../../tools/standin/src/roles/engine";
import { AGENT_ROUTES, agentRoute, buildAgentPath } from "./routes";

// The stand-in engine must answer every operation the interface can send, or flows stall on a 404.
const engine = createEngine({ VASK_ENGINE_CORS_ORIGINS: "*" });
let engineUrl = "";
beforeAll(async () => {
  engineUrl = `http://127.0.0.1:${await engine.service.listen(0)}`;
});
afterAll(() => engine.service.close());

it("the stand-in engine has a route for every operation of the table", async () => {
  const unrouted: string[] = [];
  for (const operationId of Object.keys(AGENT_ROUTES)) {
    const { method, template } = agentRoute(operationId);
    const params = new Proxy({}, { get: () => "x" }) as Record<string, string>;
    const path = buildAgentPath(template, params);
    const response = await fetch(engineUrl + path, {
      method,
      headers: method === "GET" ? {} : { "content-type": "application/json" },
      body: method === "GET" ? undefined : "{}",
    });
    const body = (await response.json().catch(() => ({}))) as { message?: string };
    if (response.status === 404 && body.message === `${method} ${path}`) unrouted.push(operationId);
  }
  expect(unrouted).toEqual([]);
});
