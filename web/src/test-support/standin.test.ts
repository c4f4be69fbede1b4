import { describe, expect, it } from "vitest";
import { useStandin } from "./standin";

// Each test meets the engine stand-in as it started, whatever switches the test before it set.
describe("useStandin", () => {
  const engine = useStandin("engine");
  const lastPage = async () => (await fetch(`${engine.url}/agent/sessions/ses_long/messages?view=1&limit=30`)).json();

  it("lets a test switch the engine to the events projection", async () => {
    engine.role.sessions.configure({ projection: "events", paceMs: 50 });
    expect((await lastPage()).view).toBeUndefined();
  });

  it("gives the next test the engine's own switches again", async () => {
    expect((await lastPage()).view).toMatchObject({ version: 1, kind: "snapshot" });
    expect(engine.role.sessions.state.config.paceMs).toBe(0);
  });
});
