import { beforeEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../i18n";
import { agentApi } from "../../services/agent";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import { type CommandTarget, createSessionCommands, exportFileName, sessionCreatedAt } from "./sessionCommands";

describe("export file names", () => {
  it.each([
    ["a/b:c", "id", "a_b_c.html"],
    ['<x>"|?*\\', "id", "_x______.html"],
    ["tab\there\u0007bell\u009fend", "id", "tab_here_bell_end.html"],
    ["x".repeat(100), "id", `${"x".repeat(80)}.html`],
    // cut by characters, not by UTF-16 units
    ["😀".repeat(90), "id", `${"😀".repeat(80)}.html`],
    ["", "sess-1", "sess-1.html"],
    ["报告 v2.1", "id", "报告 v2.1.html"],
  ])("%j (id %j) saves as %j", (title, id, name) => expect(exportFileName(title, id)).toBe(name));
});

// The commands against the stand-in engine's routes.
const engine = useStandin("engine");
const sessions = engine.role.sessions;

function harness(confirmed = true) {
  const toasts: Array<[string, string]> = [];
  const navigations: string[] = [];
  const drafts: Array<[string, string]> = [];
  const downloads: Array<{ name: string; content: Blob; keepMs: number }> = [];
  const commands = createSessionCommands({
    client: agentApi,
    clock: createFakeClock(0),
    toast: (text, level) => toasts.push([level, text]),
    navigate: (path) => navigations.push(path),
    setDraft: (id, text) => drafts.push([id, text]),
    download: (name, content, keepMs) => downloads.push({ name, content, keepMs }),
    openFolder: async () => false,
    confirm: async () => confirmed,
  });
  return { commands, toasts, navigations, drafts, downloads };
}

async function sessionWithTurn(title: string) {
  const record = sessions.createSession({ title });
  const id = record.id as string;
  await agentApi.prompt(id, { text: "hello there", clientRequestId: `req-${id}` });
  await sessions.whenIdle(id);
  let reloads = 0;
  const target: CommandTarget = {
    sessionId: id,
    title: () => title,
    busy: () => false,
    workspace: () => record.workspace as string,
    reload: async () => void reloads++,
  };
  return { id, target, reloads: () => reloads };
}

beforeEach(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
  sessions.configure({ paceMs: 0 });
  setLanguage("en", { putSetting: async () => ({}) });
});

describe("the info popover's creation time", () => {
  it.each([
    [{ createdAt: 5 }, 5],
    [{ time: { created: 7, updated: 9 } }, 7],
    [{ createdAt: 0, time: { created: 7 } }, undefined],
    [{ createdAt: "5" }, undefined],
    [null, undefined],
  ])("%j was made at %s", (meta, at) => expect(sessionCreatedAt(meta)).toBe(at));
});

describe("session commands", () => {
  it("branches the same session at a listed message: reloads it without that turn and puts the message's text into the draft", async () => {
    const h = harness();
    const s = await sessionWithTurn("plan");
    const [first] = await h.commands.branchMessages(s.id);
    expect(first.preview).toBe("hello there");
    await h.commands.branch(s.target, first.id);
    expect((await agentApi.getMessages(s.id, { limit: 30 })).messages).toEqual([]);
    expect(h.navigations).toEqual([]);
    expect(s.reloads()).toBe(1);
    expect(h.drafts).toEqual([[s.id, "hello there"]]);
    expect(h.toasts).toEqual([["info", "Branched"]]);
    await h.commands.branch(s.target, "no-such-message");
    expect(h.toasts[1]).toEqual(["error", "Branch failed：message not found"]);
  });

  it("rolls back to a message: the engine drops what came after it, and a failure says why", async () => {
    const h = harness();
    const s = await sessionWithTurn("undo");
    const [first] = await h.commands.branchMessages(s.id);
    const before = await agentApi.getMessages(s.id, { limit: 30 });
    await h.commands.rollback(s.target, first.id);
    const after = await agentApi.getMessages(s.id, { limit: 30 });
    expect(after.messages.length).toBeLessThan(before.messages.length);
    expect(after.messages.at(-1).id).toBe(first.id);
    await h.commands.rollback(s.target, "no-such-message");
    expect(h.toasts).toEqual([
      ["info", "Files rolled back"],
      ["error", "Rollback failed：message not found"],
    ]);
  });

  it("hands off to the new session and opens it, but not while busy", async () => {
    const h = harness();
    const s = await sessionWithTurn("work");
    await h.commands.handoff({ ...s.target, busy: () => true });
    expect(h.toasts).toEqual([["error", "Wait for the reply to finish before handing off"]]);
    await h.commands.handoff(s.target, "keep going", true);
    const opened = decodeURIComponent(h.navigations[0].replace("/session/", ""));
    expect(await agentApi.getSession(opened)).toMatchObject({ id: opened });
    expect(h.toasts[1][0]).toBe("success");
  });

  it("exports the engine's page under the title's file name, and reports a failure with its message", async () => {
    const h = harness();
    const s = await sessionWithTurn("a/b:c");
    await h.commands.exportHtml(s.target);
    expect(h.downloads.map((d) => [d.name, d.keepMs])).toEqual([["a_b_c.html", 10_000]]);
    expect(await h.downloads[0].content.text()).toContain("hello there");
    await h.commands.exportHtml({ ...s.target, sessionId: "gone" });
    expect(h.toasts.at(-1)?.[0]).toBe("error");
    expect(h.toasts.at(-1)?.[1]).toMatch(/^Export failed：./);
  });

  it("renames only to a new, non-empty title, and deletes after confirmation only", async () => {
    const s = await sessionWithTurn("old");
    const h = harness(false);
    for (const title of ["", "  ", "old"]) await h.commands.rename(s.target, title);
    expect(engine.role.service.log.filter((r) => r.method === "PATCH")).toEqual([]);
    await h.commands.rename(s.target, " new ");
    expect(await agentApi.getSession(s.id)).toMatchObject({ title: "new" });
    await h.commands.remove(s.target);
    expect(h.navigations).toEqual([]);
    const sure = harness(true);
    await sure.commands.remove(s.target);
    expect(sure.navigations).toEqual(["/"]);
    await expect(agentApi.getSession(s.id)).rejects.toMatchObject({ status: 404 });
  });
});
