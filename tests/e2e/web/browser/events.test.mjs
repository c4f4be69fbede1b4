// The interface's event-stream modules in Chromium against the stand-ins' real streams: the engine's
// global stream (baseline, gap, server restart, broken frames, silence) and the daemon's shared
// extension stream. No screen shows events yet, so a test-only page built from web/src (see
// ../events-harness) is served from its own loopback server, whose origin the stand-ins are told to
// allow. (A page answered by request interception would count as public to Chromium and be refused
// the loopback services.)
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { harnessWithStandins, launchProfile, pauseClock, useStandins } from "./support.mjs";

const { harness, standins } = harnessWithStandins("events-harness", {
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url, VASK_ENGINE_CORS_ORIGINS: h.url }),
});

async function harnessPage({ clock = false } = {}) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  if (clock) await pauseClock(page);
  await page.goto(`${harness.url}/index.html`);
  await page.waitForFunction(() => !!window.__eventsHarness);
  return { profile, page };
}

const engineEvents = (body) => standins.control("engine", "POST", "engine-events", body);
const engineState = () => standins.control("engine", "GET", "engine-events");

/** Opens the global stream in the page, logging everything it reports into window.__log. */
async function connectGlobal(page) {
  await page.evaluate(() => {
    const log = (window.__log = { events: [], resyncs: [], gaps: [], states: [] });
    window.__stream = window.__eventsHarness.connectAgentEvents({
      onEvent: (data) => log.events.push(data),
      onResync: (r) => log.resyncs.push({ reason: r.reason, boot: r.boot, requiredCursor: r.requiredCursor }),
      onGap: (gap) => log.gaps.push(gap),
      onStateChange: (state) => log.states.push(state),
    });
  });
}

const waitLog = (page, predicate, arg) => page.waitForFunction(predicate, arg);

describe("engine global stream in the browser", () => {
  test("follows the server from its baseline, and reconnects past a gap, a broken frame and a restart", async () => {
    await engineEvents({ do: "restart", boot: "run-1" });
    await engineEvents({ actions: [{ do: "event" }, { do: "event" }, { do: "event" }] }); // before we connect
    const { profile, page } = await harnessPage();
    try {
      await connectGlobal(page);
      await waitLog(page, () => window.__log.resyncs.length === 1 && window.__stream.state === "open");
      assert.deepEqual(await page.evaluate(() => window.__log.resyncs[0]), {
        reason: "baseline",
        boot: "run-1",
        requiredCursor: 3,
      });
      // The epoch is started once the owner's reload has finished; frames after it apply in order.
      await waitLog(page, () => window.__stream.consumer.diagnostics().untrustedLive);
      await engineEvents({
        actions: [
          { do: "event", type: "turn" },
          { do: "event", type: "turn" },
        ],
      });
      await waitLog(page, () => window.__log.events.length === 2);
      assert.deepEqual(await page.evaluate(() => window.__log.events.map((e) => [e.type, e.seq, e.boot])), [
        ["turn", 4, "run-1"],
        ["turn", 5, "run-1"],
      ]);

      await engineEvents({
        actions: [
          { do: "gap", count: 2 },
          { do: "event", type: "turn" },
        ],
      });
      await waitLog(page, () => window.__log.gaps.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__log.gaps), [{ expectedAfter: 5, serverSeq: 8 }]);
      await waitLog(page, () => window.__stream.state === "open" && window.__stream.diagnostics().generation === 2);
      await engineEvents({ do: "event", type: "turn" });
      await waitLog(page, () => window.__log.events.length === 3);
      assert.equal(await page.evaluate(() => window.__log.events[2].seq), 9);

      await engineEvents({ do: "malformed" });
      await waitLog(page, () => window.__log.resyncs.some((r) => r.reason === "invalid_frame"));

      await engineEvents({ do: "restart", boot: "run-2" });
      await waitLog(page, () => window.__log.resyncs.some((r) => r.reason === "boot_changed" && r.boot === "run-2"));
      await waitLog(page, () => window.__stream.state === "open");
      await waitLog(
        page,
        () =>
          window.__stream.consumer.diagnostics().untrustedLive &&
          window.__stream.consumer.diagnostics().boot === "run-2",
      );
      await engineEvents({ do: "event", type: "after-restart" });
      await waitLog(page, () => window.__log.events.some((e) => e.type === "after-restart"));
      assert.deepEqual(await page.evaluate(() => window.__log.events.at(-1).seq), 1);

      // A stand-in on loopback with nobody signed in: no ticket, and nothing else in the URL.
      const { connections } = await engineState();
      assert.ok(connections.length >= 3);
      assert.deepEqual([...new Set(connections.map((c) => c.query))], [""]);
      await page.evaluate(() => window.__stream.close());
      assert.equal(await page.evaluate(() => window.__stream.diagnostics().closeReason), "manual");
    } finally {
      await profile.close();
    }
  });

  test("a stream that goes silent for 40 s is dropped and opened again", async () => {
    const { profile, page } = await harnessPage({ clock: true });
    try {
      const before = (await engineState()).connections.length;
      await connectGlobal(page);
      await waitLog(page, () => window.__stream.state === "open");
      await standins.control("engine", "POST", "engine-events/config", { silent: true });
      await page.clock.runFor(39_000);
      assert.equal(await page.evaluate(() => window.__stream.state), "open");
      await page.clock.runFor(1_000);
      assert.deepEqual(await page.evaluate(() => [window.__stream.state, window.__stream.diagnostics().closeReason]), [
        "reconnecting",
        "heartbeat_timeout",
      ]);
      await page.clock.runFor(1_300); // the first back-off is at most 1.2 s
      await waitLog(page, () => window.__stream.state === "open");
      assert.equal((await engineState()).connections.length, before + 2);
      await page.evaluate(() => window.__stream.close());
    } finally {
      await standins.control("engine", "POST", "engine-events/config", { silent: false });
      await profile.close();
    }
  });
});

describe("daemon extension stream in the browser", () => {
  test("announces itself to late subscribers once, counts changes, and comes back after the daemon drops it", async () => {
    const { profile, page } = await harnessPage();
    try {
      await page.evaluate(() => {
        const h = window.__eventsHarness;
        const log = (window.__ext = { a: [], b: [], focus: [] });
        window.__counter = h.extensionChangeCounter();
        window.addEventListener("vask:ext.focus", (e) => log.focus.push(e.detail));
        h.subscribeExtensionEvents((e) => log.a.push(e.type));
      });
      await waitLog(page, () => window.__ext.a.includes("__sse.open"));
      await page.evaluate(() => window.__eventsHarness.subscribeExtensionEvents((e) => window.__ext.b.push(e.type)));
      const emit = (data) => standins.control("daemon", "POST", "emit", { stream: "/ext/events", data });
      for (const data of [
        { type: "ext.installed" },
        { type: "ext.heartbeat" },
        { type: "ext.ui.show", pluginId: "calc" },
        { type: "ext.status.changed" },
      ])
        await emit(data);
      await waitLog(page, () => window.__counter() === 2 && window.__ext.focus.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__ext), {
        a: ["__sse.open", "ext.installed", "ext.ui.show", "ext.status.changed"],
        b: ["__sse.open", "ext.installed", "ext.ui.show", "ext.status.changed"],
        focus: [{ pluginId: "calc" }],
      });

      await standins.control("daemon", "POST", "drop-streams");
      await waitLog(page, () => window.__ext.a.filter((t) => t === "__sse.open").length === 2);
      await emit({ type: "ext.uninstalled" });
      await waitLog(page, () => window.__counter() === 3);
    } finally {
      await profile.close();
    }
  });

  test("a connection that stays open but silent past 45 s is closed by the watchdog and opened again at once", async () => {
    // The page's clock runs ahead while the daemon's heartbeats keep real time (one every 15 s
    // from the first listener), so the page sees an open connection that says nothing.
    const { profile, page } = await harnessPage({ clock: true });
    const warnings = [];
    page.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
    try {
      await page.evaluate(() => {
        window.__opens = 0;
        window.__eventsHarness.subscribeExtensionEvents((e) => e.type === "__sse.open" && window.__opens++);
      });
      await waitLog(page, () => window.__opens === 1);
      await page.clock.runFor(45_000);
      assert.equal(await page.evaluate(() => window.__opens), 1);
      await page.clock.runFor(15_000);
      await waitLog(page, () => window.__opens === 2);
      assert.ok(
        warnings.some((w) => w.startsWith("[ext-sse] 事件流静默判死（OPEN 但 45000ms 无任何帧")),
        warnings.join("\n"),
      );
    } finally {
      await profile.close();
    }
  });
});
