// The composer's mentions in Chromium against the stand-in daemon: "@" lists the signed-in
// account's friends from the friend service, choosing one writes its mention link, the input shows
// only the name, Backspace takes the whole mention and copying gives the raw link. The input is
// mounted on a test-only page (see ../mentions-harness) until the composer uses it.
import assert from "node:assert/strict";
import { test } from "node:test";
import { harnessWithStandins, launchProfile, signInAs } from "./support.mjs";

const ACCOUNT = "1000042";
const LINK = "[@林知夏](vask-friend://20001)";

const { harness, standins } = harnessWithStandins("mentions-harness", {
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url, VASK_ENGINE_CORS_ORIGINS: h.url }),
  setUp: ({ daemonUrl }) => signInAs(daemonUrl, ACCOUNT),
});

test("@ picks a friend, Backspace removes the whole mention, copy gives the raw link", async () => {
  const profile = await launchProfile();
  try {
    await profile.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: harness.url });
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await page.addInitScript(
      ({ daemonUrl, engineUrl }) => {
        window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, environment: "dev" };
      },
      { daemonUrl: standins.daemonUrl, engineUrl: standins.engineUrl },
    );
    await page.goto(`${harness.url}/index.html`);
    await page.waitForFunction(() => !!window.__mentionsHarness);
    assert.equal(await page.evaluate(() => window.__mentionsHarness.signIn()), ACCOUNT);

    const input = page.locator("textarea");
    await input.click();
    await input.pressSequentially("请 @林");
    const friend = page.getByRole("option", { name: /林知夏/ });
    await friend.click();
    assert.equal(await page.evaluate(() => window.__mentionsHarness.raw()), `请 ${LINK} `);
    assert.equal(await input.inputValue(), "请 @林知夏 ");
    assert.equal(await page.locator(".vask-mention--friend").innerText(), "@林知夏");

    // copy of everything: the raw text, link and all
    await input.press("ControlOrMeta+a");
    await input.press("ControlOrMeta+c");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `请 ${LINK} `);

    // the blank goes as usual, then one Backspace takes the whole mention
    await input.press("End");
    await input.press("Backspace");
    assert.equal(await input.inputValue(), "请 @林知夏");
    await input.press("Backspace");
    assert.equal(await input.inputValue(), "请 ");
    assert.equal(await page.evaluate(() => window.__mentionsHarness.raw()), "请 ");
  } finally {
    await profile.close();
  }
});
