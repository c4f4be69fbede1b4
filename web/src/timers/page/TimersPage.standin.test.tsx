import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { zh } from "../../i18n/zh";
import type { CatalogueModel } from "../../models/catalogue";
import { removeKey, webStorage } from "../../native/storage";
import { agentApi } from "../../services/agent";
import { timersApi } from "../../services/daemon/timers";
import { systemClock } from "../../shared/clock";
import { documentTimersPage } from "../timersPage";
import { createTimersStore } from "../timersStore";
import { createFakeClock } from "../../test-support/fakeClock";
import { installFakeShell, removeFakeShell } from "../../test-support/fakeShell";
import { useDesktopInfo, useStandin } from "../../test-support/standin";
import { pickFolderInShell } from "./pageDeps";
import { TimersPageView } from "./TimersPage";
import { type TimersOperations, type TimersPageDeps, TimersPageProvider } from "./types";

// The page over the window's timers store against the stand-in daemon: what it sends for the
// form, how cards act, and when it reads runs.

const daemon = useStandin("daemon");
const engine = useStandin("engine");

useDesktopInfo(() => ({ daemonUrl: daemon.url, engineUrl: engine.url }));

const models: CatalogueModel[] = [
  {
    providerId: "rivivu",
    modelId: "meta/llama:free",
    label: "Llama Free",
    capabilities: { reasoningLevels: ["low", "high"], vision: false },
  },
];

/** The window's timers store over the stand-in daemon; its scheduler is not started here. */
function operations(): TimersOperations {
  return createTimersStore({
    api: timersApi,
    engine: agentApi,
    // Only the scheduler follows sessions, and it does not run in these tests.
    hub: { subscribeSession: () => () => undefined },
    models: () => models,
    clock: systemClock,
    storage: { ...webStorage, removeKey },
    page: documentTimersPage,
    openSession: () => undefined,
  });
}

const opened: string[] = [];
const baseDeps = (): TimersPageDeps => ({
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
});

let dispose: (() => void) | undefined;
let ops: TimersOperations;
let deps: TimersPageDeps;

beforeEach(() => {
  daemon.role.timers.reset();
  opened.length = 0;
  ops = operations();
  deps = baseDeps();
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  removeFakeShell();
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

  it("keeps a run list at its end as runs arrive, unless the user scrolled more than 24 px up", async () => {
    await seed([{ name: "Scroll" }]);
    const id = "tm_seed1";
    const runs = daemon.role.timers.state.get().runs;
    let fired = Date.now() - 3_600_000;
    const addRun = () =>
      (runs[id] ??= []).push({
        slotId: `${id}:${++fired}`,
        source: "auto",
        status: "completed",
        firedAt: fired,
        finishedAt: fired,
      });
    addRun();
    mount();
    await vi.waitFor(() => expect(all(".vask-timer-run").length).toBe(1));
    // The page has no layout here: the list is given a height and content taller than it.
    const list = document.querySelector<HTMLElement>(".vask-timer-runs")!;
    Object.defineProperty(list, "clientHeight", { value: 180 });
    Object.defineProperty(list, "scrollHeight", { get: () => 200 + 40 * all(".vask-timer-run").length });
    const arrive = async (count: number) => {
      addRun();
      await timersApi.runNow(id);
      await ops.refreshTimers();
      await vi.waitFor(() => expect(all(".vask-timer-run").length).toBe(count));
    };

    await arrive(2);
    expect(list.scrollTop).toBe(280);
    list.scrollTop = 280 - 180 - 24;
    list.dispatchEvent(new Event("scroll"));
    await arrive(3);
    expect(list.scrollTop).toBe(320);
    list.scrollTop = 320 - 180 - 25;
    list.dispatchEvent(new Event("scroll"));
    await arrive(4);
    expect(list.scrollTop).toBe(320 - 180 - 25);
  });
});

describe("the timer form's recipes and workspace", () => {
  const digest = {
    name: "Digest",
    payload: { prompt: "p", providerId: "rivivu", modelId: "meta/llama:free", thinkingLevel: "low", workspace: "/w" },
  };
  const openEdit = async () => {
    mount();
    await vi.waitFor(() => byText(zh["timer.card.edit"]));
    byText(zh["timer.card.edit"]).click();
  };
  const profileSelect = () => document.querySelector<HTMLSelectElement>("#vask-timer-profile")!;
  const choose = (select: HTMLSelectElement, value: string) => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  };

  it("saves a new recipe only with a name, writes its role as provider/model:level, selects it, and deletes it", async () => {
    await seed([digest]);
    await openEdit();
    byText(zh["timer.form.profileManage"]).click();
    byText(zh["timer.form.profileNew"]).click();
    const row = () => document.querySelector<HTMLElement>(".vask-timer-profile-row")!;
    byText(zh["timer.form.profileSave"], ".vask-timer-profile-row button").click();
    expect(row().querySelector('[role="alert"]')?.textContent).toBe(zh["timer.form.profileName"]);

    type(row().querySelector<HTMLInputElement>("input")!, "快");
    const smol = () => row().querySelector<HTMLElement>('[data-role="smol"]')!;
    choose(smol().querySelector("select")!, "custom");
    smol().querySelector<HTMLElement>(".vask-model-chip")!.click();
    const search = document.querySelector<HTMLInputElement>(".vask-model-search")!;
    type(search, "llama");
    search.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    choose(smol().querySelectorAll("select")[1] as HTMLSelectElement, "high");
    byText(zh["timer.form.profileSave"], ".vask-timer-profile-row button").click();

    await vi.waitFor(async () => expect(await timersApi.profiles()).toHaveLength(1));
    const [saved] = await timersApi.profiles();
    expect(saved).toMatchObject({ name: "快", subagentModels: { smol: "rivivu/meta/llama:free:high" } });
    expect(Object.keys(saved.subagentModels)).toEqual(["smol"]);
    await vi.waitFor(() => expect(profileSelect().value).toBe(saved.id));

    byText(zh["timer.form.profileDelete"], ".vask-timer-profile-row button").click();
    await vi.waitFor(async () => expect(await timersApi.profiles()).toEqual([]));
    await vi.waitFor(() => expect(profileSelect().value).toBe(""));
    await vi.waitFor(() => expect(document.querySelector(".vask-timer-profile-row")).toBeNull());
  });

  it.each([
    ["a chosen folder becomes the value", () => "/picked", "/picked", false],
    ["a cancel keeps the value", () => null, "/w", false],
    [
      "a failing picker opens the in-page browser",
      () => {
        throw new Error("portal gone");
      },
      "/w",
      true,
    ],
  ])("%s", async (_name, answer, value, browsing) => {
    const { invoke } = installFakeShell({ desktop_pick_workspace_folder: answer });
    deps.pickFolder = pickFolderInShell;
    await seed([digest]);
    await openEdit();
    byText(zh["workspace.browse"]).click();
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("desktop_pick_workspace_folder", { current: "/w" }));
    await createFakeClock().settle();
    expect(document.querySelector<HTMLInputElement>(".vask-timer-workspace input")!.value).toBe(value);
    expect(document.querySelector(".vask-timer-browser") !== null).toBe(browsing);
  });

  it("browses the engine's folders from the value, shows a listing error as text, and takes the folder shown", async () => {
    deps.listDirs = (path) => agentApi.listDirs(path);
    await seed([{ ...digest, payload: { ...digest.payload, workspace: "/home/user/projects" } }]);
    await openEdit();
    byText(zh["workspace.browse"]).click();
    const names = () => all(".vask-timer-browser-dir").map((b) => b.textContent?.trim());
    await vi.waitFor(() => expect(names()).toEqual([`↑ ${zh["workspace.parentDir"]}`, "demo", "notes"]));
    byText("demo", ".vask-timer-browser-dir").click();
    await vi.waitFor(() => expect(names()).toEqual([`↑ ${zh["workspace.parentDir"]}`, "docs", "src"]));

    const field = document.querySelector<HTMLInputElement>(".vask-timer-workspace input")!;
    type(field, "/no/such/folder");
    byText(zh["workspace.browse"]).click();
    await vi.waitFor(() =>
      expect(document.querySelector(".vask-timer-browser [role=alert]")?.textContent).toBeTruthy(),
    );
    byText("docs", ".vask-timer-browser-dir").click();
    await vi.waitFor(() =>
      expect(document.querySelector(".vask-timer-browser-path")?.textContent).toBe("/home/user/projects/demo/docs"),
    );
    expect(document.querySelector(".vask-timer-browser [role=alert]")).toBeNull();
    byText(zh["workspace.browseHere"]).click();
    expect(field.value).toBe("/home/user/projects/demo/docs");
    expect(document.querySelector(".vask-timer-browser")).toBeNull();
  });
});
