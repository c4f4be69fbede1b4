import { describe, expect, it } from "vitest";
import { normaliseIntent } from "../pendingSeal";
import { buildPayload } from "./payload";

// The exact JSON each shape goes out as; the send queue seals these, so a changed key is a break.
const ID = "0b6f3c1e-8d2a-4f57-9e11-2c4b7a9d0e35";
const WS = "a".repeat(64);
const MODEL = "b".repeat(64);
const REV = "c".repeat(64);

describe("send payloads", () => {
  it.each([
    [
      "a reply",
      buildPayload({ kind: "reply", request: "req-1", text: "好的", id: ID }),
      `{"kind":"reply","body":{"request":"req-1","text":"好的","idempotencyKey":"${ID}"}}`,
    ],
    [
      "a plain message",
      buildPayload({ kind: "send", to: "20001", text: "hi", id: ID }),
      `{"kind":"send","body":{"to":"20001","text":"hi","idempotencyKey":"${ID}"}}`,
    ],
    [
      "a device task with a new session and files",
      buildPayload({
        kind: "task",
        to: "20001/lzx-studio",
        text: "run it",
        id: ID,
        route: { conversationKind: "agent", mode: "new", workspaceId: null, sessionId: null, onMissing: "error" },
        selection: { catalogRevision: REV, workspaceId: WS, modelRef: MODEL, thinkingLevel: "high" },
        files: { paths: ["/home/u/a.txt"], uploads: ["up-1"] },
      }),
      `{"kind":"reception","body":{"to":"20001/lzx-studio","text":"run it","idempotencyKey":"${ID}",` +
        `"sourceSessionId":null,"sourceRef":"${ID}","workspaceId":"${WS}",` +
        `"execution":{"catalogRevision":"${REV}","workspaceId":"${WS}","modelRef":"${MODEL}","thinkingLevel":"high"},` +
        `"target":{"conversationKind":"agent","mode":"new","workspaceId":null,"sessionId":null,"onMissing":"error"},` +
        `"replyOnMissing":"new","sourceKind":"chat","files":["/home/u/a.txt"],"uploads":["up-1"]}}`,
    ],
    [
      "a device task continuing a session",
      buildPayload({
        kind: "task",
        to: "20001/lzx-studio",
        text: "and then",
        id: ID,
        route: {
          conversationKind: "agent",
          mode: "continue",
          workspaceId: "ws-1",
          sessionId: "s-1",
          onMissing: "error",
        },
        selection: { catalogRevision: null, workspaceId: null, modelRef: null, thinkingLevel: null },
        files: null,
      }),
      `{"kind":"reception","body":{"to":"20001/lzx-studio","text":"and then","idempotencyKey":"${ID}",` +
        `"sourceSessionId":null,"sourceRef":"${ID}","workspaceId":"ws-1",` +
        `"target":{"conversationKind":"agent","mode":"continue","workspaceId":"ws-1","sessionId":"s-1","onMissing":"error"},` +
        `"replyOnMissing":"new","sourceKind":"chat"}}`,
    ],
    [
      "files to a device without tasks",
      buildPayload({ kind: "files", to: "20001/box", text: "a.png", id: ID, files: { paths: [], uploads: ["up-2"] } }),
      `{"kind":"reception","body":{"to":"20001/box","text":"a.png","idempotencyKey":"${ID}",` +
        `"sourceSessionId":null,"sourceRef":"${ID}","workspaceId":null,"sourceKind":"chat","fileOnly":true,"uploads":["up-2"]}}`,
    ],
  ])("%s", (_name, payload, golden) => {
    expect(JSON.stringify(payload)).toBe(golden);
    // Every shape is one the send queue keeps across a reload.
    expect(() =>
      normaliseIntent({
        id: ID,
        conversation: "person:20001",
        text: payload.body.text,
        createdAt: 1,
        files: [],
        payload,
      }),
    ).not.toThrow();
  });
});
