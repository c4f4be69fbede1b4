import type { ConversationRoute, ExecutionSelection } from "../../services/friends/execution";
import type { SendIntent } from "../pendingSeal";

// The four shapes a send takes on its way to the send queue.

export interface SendFiles {
  paths: string[];
  uploads: string[];
}

export type PayloadInput =
  | { kind: "reply"; request: string; text: string; id: string }
  | {
      kind: "task";
      to: string;
      text: string;
      id: string;
      route: ConversationRoute;
      selection: ExecutionSelection;
      files: SendFiles | null;
    }
  | { kind: "files"; to: string; text: string; id: string; files: SendFiles }
  | { kind: "send"; to: string; text: string; id: string };

const withFiles = (files: SendFiles | null) =>
  files && (files.paths.length > 0 || files.uploads.length > 0)
    ? {
        ...(files.paths.length > 0 ? { files: files.paths } : {}),
        ...(files.uploads.length > 0 ? { uploads: files.uploads } : {}),
      }
    : {};

/** The payload; the intent id doubles as the idempotency key and the reception source reference. */
export function buildPayload(input: PayloadInput): SendIntent["payload"] {
  switch (input.kind) {
    case "reply":
      return { kind: "reply", body: { request: input.request, text: input.text, idempotencyKey: input.id } };
    case "task": {
      const continues = input.route.mode === "continue";
      return {
        kind: "reception",
        body: {
          to: input.to,
          text: input.text,
          idempotencyKey: input.id,
          sourceSessionId: null,
          sourceRef: input.id,
          workspaceId: input.route.workspaceId ?? input.selection.workspaceId ?? null,
          ...(continues ? {} : { execution: input.selection }),
          target: input.route,
          replyOnMissing: "new",
          sourceKind: "chat",
          ...withFiles(input.files),
        },
      };
    }
    case "files":
      return {
        kind: "reception",
        body: {
          to: input.to,
          text: input.text,
          idempotencyKey: input.id,
          sourceSessionId: null,
          sourceRef: input.id,
          workspaceId: null,
          sourceKind: "chat",
          fileOnly: true,
          ...withFiles(input.files),
        },
      };
    case "send":
      return { kind: "send", body: { to: input.to, text: input.text, idempotencyKey: input.id } };
  }
}
