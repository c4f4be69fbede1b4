import { afterAll, beforeAll } from "vitest";
import { createEngine } from "../../../tools/standin/src/roles/engine";

/** The stand-in engine on a free loopback port for the tests of the enclosing suite. */
export function useStandinEngine(): { readonly url: string } {
  const engine = createEngine({ VASK_ENGINE_CORS_ORIGINS: "*" });
  const handle = { url: "" };
  beforeAll(async () => {
    handle.url = `http://127.0.0.1:${await engine.service.listen(0)}`;
  });
  afterAll(() => engine.service.close());
  return handle;
}
