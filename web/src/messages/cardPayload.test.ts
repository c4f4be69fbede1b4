import { describe, expect, it, vi } from "vitest";
import { cardAppId, cardSummary, cardTime, field, readPayload } from "./cardPayload";
import { openAppFromCard } from "./openCardApp";

describe("card payloads", () => {
  it.each<[string, unknown, string, string | undefined]>([
    ["snake case first", '{"app_id":"notes","appId":"other"}', "appId", "notes"],
    ["a blank value falls through to the next key", '{"app_id":"  ","appId":" notes "}', "appId", "notes"],
    ["a finite number is read as text", '{"user_id":20005}', "contactId", "20005"],
    ["a non-finite or boolean value is skipped", '{"app_id":true,"id":"x"}', "appId", "x"],
    ["a JSON array reads as empty", '["notes"]', "appId", undefined],
    ["text that is not JSON reads as empty", "{app_id:", "appId", undefined],
    ["an object given as it is", { downloadUrl: "https://a.example/f" }, "fileUrl", "https://a.example/f"],
  ])("%s", (_name, payload, name, expected) => {
    expect(field(payload, name as Parameters<typeof field>[1])).toBe(expected);
  });

  it.each<[string, string | undefined]>([
    ["pomodoro-clock", "pomodoro-clock"],
    ["Bridge_Probe.1", "Bridge_Probe.1"],
    ["../auth/logout?", undefined],
    ["notes/../../x", undefined],
    [".hidden", undefined],
    ["a".repeat(129), undefined],
  ])("app id %s", (id, expected) => {
    expect(cardAppId(JSON.stringify({ app_id: id }))).toBe(expected);
  });

  it("an app id refused by the rule answers failed with nothing sent", async () => {
    const deps = { installedApp: vi.fn(), foreground: vi.fn(), dispatchIntent: vi.fn() };
    expect(await openAppFromCard("share", "../auth/logout?", "c1", {}, deps)).toBe("failed");
    expect(await openAppFromCard("invite", undefined, "c1", {}, deps)).toBe("failed");
    expect([deps.installedApp, deps.foreground, deps.dispatchIntent].every((f) => f.mock.calls.length === 0)).toBe(
      true,
    );
  });

  it("an invitation hands the app the payload with the card id; a missing app asks for its page", async () => {
    const dispatchIntent = vi.fn(async () => true);
    const deps = {
      installedApp: async (id: string) => (id === "notes" ? {} : null),
      foreground: vi.fn(),
      dispatchIntent,
    };
    expect(await openAppFromCard("invite", "notes", "c7", '{"app_id":"notes","room":"r1"}', deps)).toBe("opened");
    expect(dispatchIntent).toHaveBeenCalledWith({
      type: "friends.card",
      payload: { app_id: "notes", room: "r1", cardId: "c7" },
      targetAppId: "notes",
    });
    expect(await openAppFromCard("invite", "whiteboard", "c8", "{}", deps)).toBe("details");
    dispatchIntent.mockResolvedValueOnce(false);
    expect(await openAppFromCard("invite", "notes", "c9", "{}", deps)).toBe("failed");
  });

  it("a payload that is not an object is empty", () => {
    expect([readPayload("null"), readPayload("3"), readPayload(undefined)]).toEqual([{}, {}, {}]);
  });
});

describe("card times", () => {
  it.each<[unknown, number]>([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_123, 1_700_000_000_123],
    [999_999_999_999, 999_999_999_999_000],
    ["1700000000", 1_700_000_000_000],
    ["1700000000123", 1_700_000_000_123],
    ["2026-05-01T12:00:00Z", Date.parse("2026-05-01T12:00:00Z")],
    ["yesterday", 0],
    [null, 0],
    [Number.NaN, 0],
    [{}, 0],
  ])("%o → %d", (value, ms) => {
    expect(cardTime(value)).toBe(ms);
  });
});

describe("card summaries", () => {
  it.each<[string, { type: string; text?: unknown; payload?: unknown }, string]>([
    ["text first, trimmed", { type: "file", text: "  see this ", payload: '{"name":"a.pdf"}' }, "[L] see this"],
    ["a file's name", { type: "file", text: " ", payload: '{"file_name":"a.pdf"}' }, "[L] a.pdf"],
    ["an app's name", { type: "app-share", payload: '{"appName":"Notes"}' }, "[L] Notes"],
    ["a contact's nickname", { type: "contact-card", payload: '{"nickname":"Mia"}' }, "[L] Mia"],
    ["nothing to add", { type: "agent-share", payload: '{"title":"x"}' }, "[L]"],
  ])("%s", (_name, card, summary) => {
    expect(cardSummary(card, "L")).toBe(summary);
  });
});
