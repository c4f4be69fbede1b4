import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { createAccount } from "./roles/cloud.js";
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

  test("a tip lowers the balance the account service reports, through the shared data folder", async () => {
    // Two services of their own, as under `make run`: they share nothing but the folder.
    const env = { VASK_STANDIN_DATA_DIR: path.join(tmp, "points") };
    const daemon = await started(env);
    const account = createAccount(env).service;
    const accountBase = `http://127.0.0.1:${await account.listen(0)}`;
    try {
      const login = (await (await post(daemon.base, "/auth/login", {})).json()) as { url: string };
      assert.equal((await fetch(login.url)).status, 200);
      const { access_token } = (await (await post(daemon.base, "/auth/cloud-provider-token", {})).json()) as {
        access_token: string;
      };
      const points = async () =>
        (
          (await (
            await fetch(`${accountBase}/api/v1/user/points`, {
              headers: { authorization: `Bearer ${access_token}` },
            })
          ).json()) as { balance: number }
        ).balance;
      const tip = (id: string, amount: number, clientTipId: string) =>
        post(daemon.base, `/ext/market/${id}/tip`, { amount, client_tip_id: clientTipId });

      assert.equal(await points(), 12_800);
      const paid = await tip("weather-glance", 300, "t-1");
      assert.equal(paid.status, 200);
      assert.equal(((await paid.json()) as { data: { balance_after: number } }).data.balance_after, 12_500);
      assert.equal(await points(), 12_500);
      // The same client tip id again is the same tip, not a second payment.
      assert.equal((await tip("weather-glance", 300, "t-1")).status, 200);
      assert.equal(await points(), 12_500);

      const refusals: Array<[string, number, number, Record<string, unknown>]> = [
        ["weather-glance", 10_001, 400, { error: "amount_limit", max: 10_000 }],
        ["shared-board", 10, 400, { error: "self_tip" }],
        ["weather-glance", 4_800, 400, { error: "daily_limit", remaining: 4_700 }],
      ];
      for (const [id, amount, status, fields] of refusals) {
        const answer = await tip(id, amount, `t-${amount}`);
        assert.equal(answer.status, status, id);
        assert.deepEqual(pick((await answer.json()) as Record<string, unknown>, Object.keys(fields)), fields);
      }
      assert.equal(await points(), 12_500);
    } finally {
      await account.close();
      await daemon.close();
    }
  });

  test("opening an app link: refused for an app that is not installed, announced for one that is", async () => {
    const daemon = await started({});
    const stream = await listen(`${daemon.base}/ext/events`);
    try {
      const missing = await post(daemon.base, "/sysapp/app-links/open", { href: "vask-app://sketch-lab/open" });
      assert.equal(missing.status, 404);
      assert.equal(((await missing.json()) as { error: string }).error, "app_not_installed");
      const opened = await post(daemon.base, "/sysapp/app-links/open", { href: "vask-app://weather-glance/city?q=1" });
      assert.equal(opened.status, 200);
      await stream.until(() => stream.all().some((e) => e.type === "ext.app-link.open"));
      assert.deepEqual(
        stream
          .all()
          .filter((e) => e.type === "ext.app-link.open")
          .map((e) => e.pluginId),
        ["weather-glance"],
      );
    } finally {
      stream.close();
      await daemon.close();
    }
  });
});

function post(base: string, route: string, body: unknown): Promise<Response> {
  return fetch(`${base}${route}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
}

function pick(record: Record<string, unknown>, keys: string[]): Record<string, unknown> {
  return Object.fromEntries(keys.map((key) => [key, record[key]]));
}
