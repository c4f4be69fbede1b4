import { describe, expect, it } from "vitest";
import { type ConversationFacts, attachmentBlock, attachmentsOn, canRunTasks, canSend, maxFileBytes } from "./checks";
import { GIB, TEN_GIB, type OwnDevice, type Prepare } from "./types";

const NOW = Date.parse("2026-06-01T12:00:00Z");
const HOUR = 3_600_000;
const ME = "1000042";
const FRIEND = "20001";

const ownDevice = (over: Partial<OwnDevice> = {}): OwnDevice => ({
  deviceId: "desk",
  name: "Desk",
  local: true,
  revoked: false,
  canShare: true,
  shares: [{ id: "s1", peer: FRIEND, localConfirmed: true, revoked: false, validUntil: NOW + HOUR, revision: 1 }],
  ...over,
});

const PREPARE: Prepare = { accountId: ME, ready: true, attachments: true, maxAttachmentBytes: TEN_GIB };

function facts(over: Partial<ConversationFacts> = {}): ConversationFacts {
  return {
    selected: `person:${FRIEND}`,
    me: ME,
    ready: true,
    friends: [{ userId: FRIEND }],
    ownDevices: [ownDevice()],
    deviceLists: {
      [FRIEND]: [
        {
          deviceId: "studio",
          name: "Studio",
          validUntil: NOW + HOUR,
          reception: { capability: "agent.session" },
          attachments: { maxFileBytes: 2 * GIB },
        },
        { deviceId: "bare", name: "Bare", validUntil: NOW + HOUR },
        { deviceId: "old", name: "Old", validUntil: NOW - 1 },
      ],
    },
    messages: [],
    prepare: PREPARE,
    replying: false,
    now: NOW,
    ...over,
  };
}

const deviceText = (ageMs: number) => ({
  seq: 5,
  conversation: `device:${FRIEND}:${ME}:desk`,
  direction: "in" as const,
  kind: "device.text",
  requestId: "r-5",
  createdAt: new Date(NOW - ageMs).toISOString(),
});

const OWNED = `device:${FRIEND}:${ME}:desk`;

describe("can send", () => {
  it.each<[string, Partial<ConversationFacts>, boolean]>([
    ["a person conversation", {}, true],
    ["before prepare is ready", { prepare: { ...PREPARE, ready: false } }, false],
    ["without a selection", { selected: null }, false],
    ["with a stranger", { selected: "person:30001" }, false],
    ["the user's own listed device", { selected: `device:${ME}:${ME}:desk` }, true],
    [
      "the user's own revoked device",
      { selected: `device:${ME}:${ME}:desk`, ownDevices: [ownDevice({ revoked: true })] },
      false,
    ],
    ["an unlisted own device", { selected: `device:${ME}:${ME}:gone` }, false],
    ["a friend's shared device", { selected: `device:${FRIEND}:${FRIEND}:studio` }, true],
    ["a friend's device whose share ran out", { selected: `device:${FRIEND}:${FRIEND}:old` }, false],
    ["an owned conversation without an incoming device text", { selected: OWNED }, false],
    ["an owned conversation replying within 24 h", { selected: OWNED, messages: [deviceText(23 * HOUR)] }, true],
    ["an owned conversation after 24 h", { selected: OWNED, messages: [deviceText(25 * HOUR)] }, false],
    [
      "an owned conversation with an unconfirmed share",
      {
        selected: OWNED,
        messages: [deviceText(HOUR)],
        ownDevices: [ownDevice({ shares: [{ ...ownDevice().shares[0], localConfirmed: false }] })],
      },
      false,
    ],
    [
      "an owned conversation with a revoked share",
      {
        selected: OWNED,
        messages: [deviceText(HOUR)],
        ownDevices: [ownDevice({ shares: [{ ...ownDevice().shares[0], revoked: true }] })],
      },
      false,
    ],
    [
      "an owned conversation with an expired share",
      {
        selected: OWNED,
        messages: [deviceText(HOUR)],
        ownDevices: [ownDevice({ shares: [{ ...ownDevice().shares[0], validUntil: NOW }] })],
      },
      false,
    ],
  ])("%s", (_name, over, expected) => {
    expect(canSend(facts(over))).toBe(expected);
  });

  it("runs tasks only on the user's devices and friends' devices that take agent sessions", () => {
    expect(canRunTasks(facts({ selected: `device:${ME}:${ME}:desk` }))).toBe(true);
    expect(canRunTasks(facts({ selected: `device:${FRIEND}:${FRIEND}:studio` }))).toBe(true);
    expect(canRunTasks(facts({ selected: `device:${FRIEND}:${FRIEND}:bare` }))).toBe(false);
    expect(canRunTasks(facts({ selected: OWNED, messages: [deviceText(HOUR)] }))).toBe(false);
    expect(canRunTasks(facts())).toBe(false);
  });
});

describe("attachments", () => {
  it.each<[string, Partial<Prepare>, boolean]>([
    ["absent size", { maxAttachmentBytes: undefined }, true],
    ["1 GiB", { maxAttachmentBytes: GIB }, true],
    ["10 GiB", { maxAttachmentBytes: TEN_GIB }, true],
    ["another size", { maxAttachmentBytes: 5 * GIB }, false],
    ["attachments off", { attachments: false }, false],
    ["attachments not said", { attachments: undefined }, false],
  ])("are on with %s", (_name, over, expected) => {
    const prepare = { ...PREPARE, ...over };
    if (over.maxAttachmentBytes === undefined && "maxAttachmentBytes" in over) delete prepare.maxAttachmentBytes;
    expect(attachmentsOn(prepare)).toBe(expected);
  });

  it.each<[string, Partial<ConversationFacts>, string]>([
    ["a person conversation", {}, ""],
    ["the user's own device", { selected: `device:${ME}:${ME}:desk` }, ""],
    ["a friend's device with attachments", { selected: `device:${FRIEND}:${FRIEND}:studio` }, ""],
    ["a friend's device without attachments", { selected: `device:${FRIEND}:${FRIEND}:bare` }, "unshared"],
    ["an owned conversation", { selected: OWNED, messages: [deviceText(HOUR)] }, "unshared"],
    ["a conversation that cannot send", { selected: `device:${FRIEND}:${FRIEND}:old` }, "unshared"],
    ["a reply being written", { replying: true }, "reply"],
    ["attachments off", { prepare: { ...PREPARE, attachments: false }, replying: true }, "unavailable"],
  ])("are allowed in %s", (_name, over, reason) => {
    expect(attachmentBlock(facts(over))).toBe(reason);
  });

  it.each<[string, Partial<ConversationFacts>, number]>([
    ["exactly 10 GiB from prepare", {}, TEN_GIB],
    ["one byte less from prepare", { prepare: { ...PREPARE, maxAttachmentBytes: TEN_GIB - 1 } }, GIB],
    ["no size from prepare", { prepare: { accountId: ME, ready: true, attachments: true } }, GIB],
    ["a friend's device allowing 2 GiB", { selected: `device:${FRIEND}:${FRIEND}:studio` }, 2 * GIB],
    ["a friend's device without a limit", { selected: `device:${FRIEND}:${FRIEND}:bare` }, TEN_GIB],
    [
      "a friend's device allowing more than prepare",
      { selected: `device:${FRIEND}:${FRIEND}:studio`, prepare: { ...PREPARE, maxAttachmentBytes: GIB } },
      GIB,
    ],
  ])("have a maximum size with %s", (_name, over, expected) => {
    expect(maxFileBytes(facts(over))).toBe(expected);
  });
});
