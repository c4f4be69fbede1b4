import { expect, it } from "vitest";
import { useStandin } from "../../test-support/standin";
import { AGENT_ROUTES, agentRequestFor } from "./routes";

// The stand-in engine must answer every operation the interface can send, or flows stall on a 404.
const engine = useStandin("engine");

it("the stand-in engine has a route for every operation of the table", async () => {
  const unrouted: string[] = [];
  for (const operationId of Object.keys(AGENT_ROUTES)) {
    const params = new Proxy({}, { get: () => "x" }) as Record<string, string>;
    const { method, path } = agentRequestFor(operationId, { params });
    const response = await fetch(engine.url + path, {
      method,
      headers: method === "GET" ? {} : { "content-type": "application/json" },
      body: method === "GET" ? undefined : "{}",
    });
    const body = (await response.json().catch(() => ({}))) as { message?: string };
    if (response.status === 404 && body.message === `${method} ${path}`) unrouted.push(operationId);
  }
  expect(unrouted).toEqual([]);
});
