import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { createDaemon } from "./roles/daemon.js";
import { listen } from "./sseReader.js";

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "standin-ext-"));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

async function started(env: NodeJS.ProcessEnv) {
  const made = createDaemon(env);
  const base = `http://127.0.0.1:${await made.service.listen(0)}`;
  return { ...made, base, close: () => made.service.close() };
}

const versionOf = async (base: string, id: string) =>
  ((await (await fetch(`${base}/ext/${id}`)).json()) as { manifest: { version: string } }).manifest.version;

describe("daemon extensions", () => {
  test("an update installs the marketplace's release, says so on the stream, and survives a restart", async () => {
    const env = { VASK_STANDIN_DATA_DIR: tmp };
    const first = await started(env);
    const stream = await listen(`${first.base}/ext/events`);
    assert.equal(await versionOf(first.base, "weather-glance"), "1.0.0");

    const answer = await fetch(`${first.base}/ext/market/download/weather-glance?stage=release`);
    assert.equal(answer.status, 200);
    await stream.until(() => stream.all().some((e) => e.type === "ext.installed"));
    assert.deepEqual(
      stream.all().map((e) => [e.type, e.pluginId, e.version]),
      [
        ["ext.code.changed", "weather-glance", "1.1.0"],
        ["ext.installed", "weather-glance", "1.1.0"],
      ],
    );
    assert.equal((await fetch(`${first.base}/ext/weather-glance/disable`, { method: "POST" })).status, 200);
    await stream.until(() => stream.all().some((e) => e.type === "ext.status.changed"));
    // A disabled app does not come to the foreground until it is enabled again.
    assert.equal((await fetch(`${first.base}/ext/weather-glance/foreground`, { method: "POST" })).status, 409);
    stream.close();
    await first.close();

    const second = await started(env);
    assert.equal(await versionOf(second.base, "weather-glance"), "1.1.0");
    const app = (await (await fetch(`${second.base}/ext/weather-glance`)).json()) as { status: string };
    assert.equal(app.status, "disabled");
    await second.close();
  });

  test("assets: icons of installed apps and marketplace images, the undecodable icon, refused ids", async () => {
    const daemon = await started({});
    const cases: Array<[string, number, string | null]> = [
      ["/ext/pomodoro-clock/icon", 200, "image/svg+xml"],
      ["/ext/plain-notes/icon", 404, null],
      ["/ext/market/asset/weather-glance/screenshots/1", 200, "image/svg+xml"],
      ["/ext/market/asset/weather-glance/screenshots/7", 404, null],
      ["/ext/market/asset/broken-icon/icon/0", 200, "image/png"],
      ["/ext/%2Eetc/icon", 400, null],
    ];
    for (const [route, status, type] of cases) {
      const res = await fetch(daemon.base + route);
      assert.equal(res.status, status, route);
      if (type) assert.equal(res.headers.get("content-type"), type, route);
    }
    const broken = await fetch(`${daemon.base}/ext/market/asset/broken-icon/icon/0`);
    assert.ok(!(await broken.text()).startsWith("<svg"));
    await daemon.close();
  });
});
