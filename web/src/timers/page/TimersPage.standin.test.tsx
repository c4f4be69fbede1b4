import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { zh } from "../../i18n/zh";
import type { CatalogueModel } from "../../models/catalogue";
import { type Timer, type TimerProfile, timersApi } from "../../services/daemon/timers";
import { useStandin } from "../../test-support/standin";
import { TimersPageView } from "./TimersPage";
import { type TimersOperations, type TimersPageDeps, TimersPageProvider } from "./types";

// The page against the stand-in daemon: what it sends for the form, how cards act, and when it
// reads runs. The list and profile operations are the daemon client's, held in signals the way
// the timers area holds them.

const daemon = useStandin("daemon");

beforeAll(() => {
  window.__VASK_DESKTOP__ = { daemonUrl: daemon.url };
});
afterAll(() => {
  delete window.__VASK_DESKTOP__;
});

const models: CatalogueModel[] = [
  {
    providerId: "rivivu",
    modelId: "meta/llama:free",
    label: "Llama Free",
    capabilities: { reasoningLevels: ["low", "high"], vision: false },
  },
];

function operations(): TimersOperations {
  const [timersList, setTimers] = createSignal<Timer[]>([]);
  const [timersLoadState, setLoadState] = createSignal<"idle" | "ready" | "error">("idle");
  const [timerProfiles, setProfiles] = createSignal<TimerProfile[]>([]);
  const refreshTimers = async () => {
    try {
      setTimers(await timersApi.list());
      setLoadState("ready");
    } catch {
      setLoadState("error");
    }
  };
  const changing = async (change: () => Promise<unknown>) => {
    try {
      return await change();
    } finally {
      await refreshTimers();
    }
  };
  const refreshTimerProfiles = async () => setProfiles(await timersApi.profiles());
  return {
    timersList,
    timersLoadState,
    refreshTimers,
    runningSlots: () => [],
    timerLastStatus: () => undefined,
    timersApi,
    runTimerNow: (id) => changing(() => timersApi.runNow(id)),
    stopTimer: (id) => changing(() => timersApi.patch(id, { enabled: false })),
    startTimer: (id) => changing(() => timersApi.patch(id, { enabled: true })),
    deleteTimer: (id) => changing(() => timersApi.remove(id)),
    createTimer: (draft) => changing(() => timersApi.create(draft)),
    updateTimer: (id, draft) => changing(() => timersApi.patch(id, draft)),
    timerProfiles,
    refreshTimerProfiles,
    saveTimerProfile: async (profile) => {
      const saved = await timersApi.saveProfile(profile);
      await refreshTimerProfiles();
      return saved;
    },
    removeTimerProfile: async (id) => {
      await timersApi.removeProfile(id);
      await refreshTimerProfiles();
    },
  };
}

const opened: string[] = [];
const deps: TimersPageDeps = {
  models: {
    providers: () => [{ id: "rivivu", name: "Rivivu", connected: true }],
    models: () => models,
    load: async () => {},
  },
  workspace: () => ({ current: "/home/me/project", recents: [] }),
  pickFolder: async () => "unavailable",
  listDirs: async () => ({ path: "/", parent: null, dirs: [] }),
  hostname: () => "devbox",
  now: () => Date.now(),
  openSession: (id) => opened.push(id),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

let dispose: (() => void) | undefined;
let ops: TimersOperations;

beforeEach(() => {
  daemon.role.timers.reset();
  opened.length = 0;
  ops = operations();
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function mount() {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <TimersPageProvider value={{ ops, deps }}>
        <TimersPageView />
      </TimersPageProvider>
    ),
    host,
  );
}

const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const byText = (text: string, selector = "button") => {
  const found = all(selector).find((el) => el.textContent?.trim() === text);
  if (!found) throw new Error(`no ${selector} reading ${text}`);
  return found;
};
const type = (el: HTMLInputElement | HTMLTextAreaElement, value: string) => {
  el.value = value;
  el.dispatchEvent(new Event("input", { bubbles: true }));
};
const formError = () => document.querySelector(".vask-timer-form .vask-timer-error")?.textContent;
const sent = () => daemon.role.service.log.map((r) => `${r.method} ${r.path}`);
const seed = (timers: Array<Record<string, unknown>>, failList?: number) =>
  fetch(`${daemon.url}/__standin/timers`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ timers, failList }),
  });

describe("the timers page", () => {
  it("creates a weekly timer, checking the form in order and sending the whole model id", async () => {
    mount();
    await vi.waitFor(() => byText(zh["timer.list.empty.action"]));
    byText(zh["timer.list.empty.action"]).click();
    byText(zh["timer.form.freq.weekly"]).click();

    const submit = () => byText(zh["timer.form.submit"]).click();
    submit();
    expect(formError()).toBe(zh["timer.form.name"]);
    type(document.querySelector<HTMLInputElement>(`input[placeholder="${zh["timer.form.name.ph"]}"]`)!, "周报");
    submit();
    expect(formError()).toBe(zh["timer.form.prompt"]);
    type(document.querySelector<HTMLTextAreaElement>(".vask-timer-prompt")!, "  汇总本周提交  ");
    submit();
    expect(formError()).toBe(zh["timer.form.model"]);

    document.querySelector<HTMLElement>(".vask-timer-form .vask-model-chip")!.click();
    const search = document.querySelector<HTMLInputElement>(".vask-model-search")!;
    type(search, "llama");
    search.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    submit();
    expect(formError()).toBe(zh["timer.form.ack"]);
    byText(zh["timer.form.weekday.5"]).click();
    document.querySelector<HTMLInputElement>(".vask-timer-ack input")!.click();
    expect(document.querySelector(".vask-timer-form")?.textContent).toContain("本机（devbox）");
    submit();

    await vi.waitFor(() => expect(document.querySelector(".vask-timer-form")).toBeNull());
    const [timer] = await timersApi.list();
    expect(timer).toMatchObject({
      name: "周报",
      createdBy: "human",
      schedule: { kind: "calendar", unit: "week", weekday: 5, time: "08:00" },
      payload: {
        prompt: "汇总本周提交",
        providerId: "rivivu",
        modelId: "meta/llama:free",
        thinkingLevel: "high",
        workspace: "/home/me/project",
      },
    });
    await vi.waitFor(() => expect(all(".vask-timer-card").map((c) => c.dataset.timer)).toEqual([timer.id]));
  });

  it("edits at the second step, stops, enables and deletes a timer", async () => {
    await seed([
      {
        name: "Digest",
        schedule: { kind: "calendar", unit: "week", weekday: 3, time: "09:30" },
        payload: {
          prompt: "p",
          providerId: "rivivu",
          modelId: "meta/llama:free",
          thinkingLevel: "low",
          workspace: "/w",
        },
      },
    ]);
    mount();
    await vi.waitFor(() => byText(zh["timer.card.edit"]));

    byText(zh["timer.card.edit"]).click();
    expect(document.querySelector(".vask-timer-form h2")?.textContent).toBe(zh["timer.form.title.edit"]);
    expect(document.querySelector(".vask-timer-reschedule")?.textContent).toBe(zh["timer.form.rescheduleNote"]);
    expect(byText(zh["timer.form.weekday.3"]).getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector<HTMLInputElement>('.vask-timer-form input[type="time"]')!.value).toBe("09:30");
    expect(all("button").some((b) => b.textContent === zh["timer.form.back"])).toBe(false);
    byText(zh["timer.form.weekday.6"]).click();
    byText(zh["timer.form.save"]).click();
    await vi.waitFor(() => expect(document.querySelector(".vask-timer-form")).toBeNull());
    expect((await timersApi.list())[0].schedule).toEqual({ kind: "calendar", unit: "week", weekday: 6, time: "09:30" });

    byText(zh["timer.card.stop"]).click();
    await vi.waitFor(() => byText(zh["timer.card.resume"]));
    expect(document.querySelector(".vask-timer-card--disabled")).not.toBeNull();
    expect(document.querySelector(".vask-timer-chip")?.textContent).toBe(zh["timer.card.disabled"]);
    byText(zh["timer.card.resume"]).click();
    await vi.waitFor(() => byText(zh["timer.card.stop"]));

    byText(zh["timer.card.more"]).click();
    byText(zh["timer.card.delete"], '[role="menuitem"]').click();
    expect(document.querySelector(".vask-dialog")?.textContent).toContain("「Digest」");
    byText(zh["timer.card.delete"], ".vask-dialog button").click();
    await vi.waitFor(() => byText(zh["timer.list.empty.action"]));
    expect(sent().filter((line) => line.startsWith("PATCH") || line.startsWith("DELETE")).length).toBe(4);
  });

  it("offers a retry when the list fails", async () => {
    await seed([{ name: "Back" }], 1);
    mount();
    await vi.waitFor(() => byText(zh["common.retry"]));
    expect(document.querySelector(".vask-timers-error")?.textContent).toContain(zh["timer.list.error"]);
    byText(zh["common.retry"]).click();
    await vi.waitFor(() => expect(document.querySelector(".vask-timer-card")?.getAttribute("aria-label")).toBe("Back"));
  });

  it("shows runs oldest first as text and reads them again only when a timer ran or changed", async () => {
    const now = Date.now();
    await seed([{ name: "Runs" }]);
    const id = "tm_seed1";
    const runs = daemon.role.timers.state.get().runs;
    runs[id] = [
      {
        slotId: `${id}:${now - 60_000}`,
        source: "auto",
        status: "completed",
        firedAt: now - 60_000,
        finishedAt: now - 60_000 + 75_000,
        summary: "<b>late</b>",
        usage: { inputTokens: 1000, outputTokens: 234 },
        sessionId: "s-late",
      },
      {
        slotId: `${id}:${now - 120_000}`,
        source: "auto",
        status: "error",
        firedAt: now - 120_000,
        finishedAt: now - 100_000,
        error: "quota",
      },
    ];
    mount();
    await vi.waitFor(() => expect(all(".vask-timer-run").length).toBe(2));
    const reads = () => sent().filter((line) => line === `GET /timers/${id}/runs`).length;
    const [older, newer] = all(".vask-timer-run");
    expect(older.dataset.status).toBe("error");
    expect(newer.querySelector(".vask-timer-run-summary")?.textContent).toBe("<b>late</b>");
    expect(newer.querySelector("b")).toBeNull();
    expect(newer.querySelector(".vask-timer-run-line")?.textContent).toMatch(/ · 自动 · 1m15s · ≈1\.2k tokens$/);
    newer.querySelector<HTMLElement>(".vask-timer-open-session")!.click();
    expect(opened).toEqual(["s-late"]);

    newer.click();
    const detail = () => document.querySelector<HTMLElement>(".vask-timer-detail");
    expect(detail()?.querySelector(".vask-timer-detail-body")?.textContent).toBe("<b>late</b>");
    expect(detail()?.dataset.placement).toBe("beside");
    const viewport = (width: number) =>
      (
        window as unknown as { happyDOM: { setViewport(size: { width: number; height: number }): void } }
      ).happyDOM.setViewport({
        width,
        height: 800,
      });
    viewport(400);
    window.dispatchEvent(new Event("resize"));
    expect(detail()?.dataset.placement).toBe("overlay");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(detail()).toBeNull();
    viewport(1024);

    const before = reads();
    await ops.refreshTimers();
    await ops.refreshTimers();
    expect(reads()).toBe(before);
    runs[id].push({ slotId: `${id}:${now}`, source: "manual", status: "running", firedAt: now, finishedAt: null });
    await timersApi.runNow(id);
    await ops.refreshTimers();
    await vi.waitFor(() => expect(all(".vask-timer-run").length).toBe(3));
    expect(reads()).toBe(before + 1);
  });
});
