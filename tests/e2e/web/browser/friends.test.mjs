// The friend modules in Chromium, two browser profiles on two stand-in desktops of one friend world:
// one account passes the slider check and invites the other by phone. A test-only page built from
// web/src (see ../friends-harness) is served from its own loopback server, whose origin the
// stand-ins are told to allow.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { harnessWithStandins, launchProfile, profilesForTests, startTwoDesktops } from "./support.mjs";

const A = "1000042";
const B = "1000777";

const profiles = profilesForTests();
const { harness, standins } = harnessWithStandins("friends-harness", {
  start: (h) => startTwoDesktops(A, B, { VASK_DAEMON_ALLOWED_ORIGINS: h.url }),
});

/** A profile whose page talks to one desktop's daemon, signed in as that desktop's account. */
async function desktopPage(daemonUrl) {
  const profile = await launchProfile();
  profiles.push(profile);
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.addInitScript((url) => {
    window.__VASK_DESKTOP__ = { daemonUrl: url, environment: "dev" };
  }, daemonUrl);
  await page.goto(`${harness.url}/index.html`);
  await page.waitForFunction(() => !!window.__friendsHarness);
  const owner = await page.evaluate(() => window.__friendsHarness.signIn());
  return { page, owner };
}

const control = (daemonUrl, route) => fetch(`${daemonUrl}/__standin/friends/${route}`).then((r) => r.json());
const commandsSeen = async (daemonUrl) =>
  (await fetch(`${daemonUrl}/__standin/requests`).then((r) => r.json()))
    .filter((r) => r.path === "/frends/command")
    .map((r) => r.body.operation);

describe("friends in Chromium", () => {
  test("the slider at the revealed gap passes and invite.phone reaches the other account", async () => {
    const a = await desktopPage(standins.daemonUrl);
    const b = await desktopPage(standins.peerDaemonUrl);
    assert.deepEqual([a.owner, b.owner], [A, B]);
    const { phone } = await control(standins.peerDaemonUrl, "me");

    // Escape before a challenge is answered: nothing, and no verification sent.
    await fetch(`${standins.daemonUrl}/__standin/requests`, { method: "DELETE" });
    await fetch(`${standins.daemonUrl}/__standin/faults`, {
      method: "PUT",
      body: JSON.stringify([{ path: "/frends/command", delayMs: 1000, times: 1 }]),
    });
    await a.page.evaluate(() => {
      document.getElementById("opener").focus();
      window.__dismissed = window.__friendsHarness.humanCheck("friend.phone", "13912345678");
    });
    await a.page.getByRole("dialog").waitFor();
    await a.page.keyboard.press("Escape");
    assert.equal(await a.page.evaluate(() => window.__dismissed), null);
    assert.equal(await a.page.getByRole("dialog").count(), 0);
    assert.equal(await a.page.evaluate(() => document.activeElement?.id), "opener");
    assert.deepEqual(await commandsSeen(standins.daemonUrl), ["human.begin"]);

    await a.page.evaluate((target) => {
      window.__proof = window.__friendsHarness.humanCheck("friend.phone", target);
    }, phone);
    const dialog = a.page.getByRole("dialog");
    await dialog.locator("img").waitFor();
    assert.equal(await dialog.getByRole("heading").textContent(), "拖动滑块，将方块移到图中缺口");
    const { x } = await control(standins.daemonUrl, "human");
    await dialog.getByRole("slider").fill(String(x));
    await dialog.getByRole("button", { name: "确认位置" }).click();
    const proof = await a.page.evaluate(() => window.__proof);
    assert.match(proof, /^[0-9a-f-]{36}$/);

    const invited = await a.page.evaluate(
      ([target, humanProof]) => window.__friendsHarness.command("invite.phone", { phone: target, humanProof }),
      [phone, proof],
    );
    assert.deepEqual(invited, { status: "submitted" });
    const incoming = await b.page.evaluate(() =>
      window.__friendsHarness.command("requests.list", { direction: "incoming", limit: 100 }),
    );
    const request = incoming.items.find((r) => r.requesterId === A);
    assert.equal(request?.status, "pending");

    // Accepted on B's desktop, A's friend list holds B.
    await b.page.evaluate((id) => window.__friendsHarness.command("requests.accept", { id }), request.id);
    const friends = await a.page.evaluate(() => window.__friendsHarness.command("list", { limit: 100 }));
    assert.ok(friends.items.some((f) => f.userId === B));
  });

  test("cards the stand-in issues verify in the page; an upper-case key id is refused", async () => {
    const a = await desktopPage(standins.daemonUrl);
    const own = await a.page.evaluate(() => window.__friendsHarness.command("devices.register"));
    const outcome = (card) =>
      a.page.evaluate(
        (c) =>
          window.__friendsHarness.verifyDeviceCard(c).then(
            () => "ok",
            (e) => e.code,
          ),
        card,
      );
    assert.equal(await outcome(own.bundle), "ok");
    assert.equal(await outcome({ ...own.bundle, keyId: own.bundle.keyId.toUpperCase() }), "key_id_mismatch");
  });
});
