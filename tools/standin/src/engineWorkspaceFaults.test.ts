import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { startEngine } from "./engineTestKit.js";

describe("engine workspace and model switches", () => {
  it("deny workspace access only while switched on, offering a folder the engine can switch to", async () => {
    const { json } = await startEngine();
    assert.deepEqual((await json("GET", "/agent/workspace/access?path=/root/x")).body, { ok: true });
    assert.equal((await json("POST", "/__standin/engine-workspace", { accessDenied: true })).status, 200);
    const denied = (await json("GET", "/agent/workspace/access")).body;
    assert.equal(denied.code, "workspace.permission_denied");
    assert.equal((await json("POST", "/agent/workspace", { path: denied.relocatePath })).status, 200);
    assert.equal((await json("POST", "/__standin/engine-workspace", { accessDenied: "yes" })).status, 400);
  });

  it("list the version control of the asked workspace, or of the current one without a path", async () => {
    const { json } = await startEngine();
    const demo = { type: "git", repoName: "demo", repoRoot: "/home/user/projects/demo", branch: "main" };
    assert.deepEqual((await json("GET", "/agent/workspace/vcs?path=/home/user/projects/demo/src")).body, {
      vcs: [demo],
    });
    assert.deepEqual((await json("GET", "/agent/workspace/vcs?path=/home/user/Documents")).body, { vcs: [] });
    await json("POST", "/agent/workspace", { path: "/home/user/projects/demo" });
    assert.deepEqual((await json("GET", "/agent/workspace/vcs")).body, { vcs: [demo] });
  });

  it("answer the asked number of session model changes as partly done, having made them", async () => {
    const { json, newSession } = await startEngine();
    const id = await newSession();
    await json("POST", "/__standin/engine-workspace", { partialSuccess: 1 });
    const model = { providerId: "deepwell", modelId: "deepwell-r1" };
    const first = await json("POST", `/agent/sessions/${id}/model`, model);
    assert.equal(first.status, 409);
    assert.equal(first.body.error, "configuration.partial_success");
    assert.deepEqual((await json("GET", `/agent/sessions/${id}`)).body.model, model);
    assert.equal((await json("POST", `/agent/sessions/${id}/model`, model)).status, 200);
  });
});
