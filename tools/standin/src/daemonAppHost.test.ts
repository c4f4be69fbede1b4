import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import { Service } from "./service.js";
import { registerCloudAppConfig } from "./roles/cloudAppConfig.js";
import { registerDaemonAppHost } from "./roles/daemonAppHost.js";

const apps = [
  {
    manifest: {
      id: "Bridge_Probe.1",
      services: ["cloud.vask.supabase"],
      ownerUserId: "u1",
      ui: { entry: "index.html" },
    },
  },
  { manifest: { id: "plain-notes", ui: { entry: "index.html" } } },
  { manifest: { id: "no-owner", cloud: { enabled: true } } },
];

// Node does not resolve "*.localhost" here: connect to the loopback address and name the host.
function get(port: number, host: string, path: string): Promise<{ status: number; body: string }> {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, path, headers: { host } }, (res) => {
      let body = "";
      res.on("data", (chunk) => (body += chunk));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on("error", reject);
    req.end();
  });
}

describe("app pages and cloud configuration", () => {
  const service = new Service({ name: "daemon" });
  registerDaemonAppHost(service, { apps: () => apps });
  registerCloudAppConfig(service, {}, { apps: () => apps, now: () => Date.parse("2026-01-01T00:00:00Z") });
  let port = 0;
  before(async () => void (port = await service.listen(0)));
  after(() => service.close());

  test("an app's pages are served on its own host only, from its own folder only", async () => {
    const own = `bridge-probe-1.localhost:${port}`;
    const cases: Array<[string, string, number]> = [
      [own, "/ext/Bridge_Probe.1/ui/index.html", 200],
      [own, "/ext/Bridge_Probe.1/ui/probe.js", 200],
      [own, "/ext/Bridge_Probe.1/ui-mobile/index.html", 200],
      [`127.0.0.1:${port}`, "/ext/Bridge_Probe.1/ui/index.html", 404],
      [`plain-notes.localhost:${port}`, "/ext/Bridge_Probe.1/ui/index.html", 404],
      [`bridge-probe-1.localhost:1`, "/ext/Bridge_Probe.1/ui/index.html", 404],
      [own, "/ext/Bridge_Probe.1/ui/..%2F..%2Fplain-notes%2Fui%2Findex.html", 404],
      [own, "/ext/Bridge_Probe.1/ui/..%2F..%2F..%2Fpackage.json", 404],
      [`unknown.localhost:${port}`, "/ext/unknown/ui/index.html", 404],
    ];
    for (const [host, path, status] of cases) {
      const answer = await get(port, host, path);
      assert.equal(answer.status, status, `${host}${path}`);
    }
    assert.match((await get(port, own, "/ext/Bridge_Probe.1/ui/index.html")).body, /桥接探针/);
  });

  test("ui-open delivers the configuration with its expiry, or a delivery error without an owner", async () => {
    const open = async (id: string) =>
      (
        await fetch(`http://127.0.0.1:${port}/ext/${encodeURIComponent(id)}/ui-open`, { method: "POST", body: "{}" })
      ).json();
    const probe = (await open("Bridge_Probe.1")) as { ok: boolean; deliveries: Array<Record<string, any>> };
    assert.equal(probe.ok, true);
    assert.deepEqual(probe.deliveries[0].channels, ["vask:cloud:config"]);
    assert.equal(probe.deliveries[0].message.expiresAt, "2026-01-01T01:00:00.000Z");
    assert.deepEqual(await open("plain-notes"), { ok: true, deliveries: [] });
    const orphan = (await open("no-owner")) as { deliveries: Array<Record<string, unknown>> };
    assert.equal(orphan.deliveries[0].errorCode, "no_owner");
  });
});
