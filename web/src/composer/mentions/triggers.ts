import type { Accessor } from "solid-js";
import { type Mention, type MentionMap, type RawEdit, mapMentions, replaceRaw } from "./mentionMap";
import { appLinkMarkdown } from "../../miniapps/appLink";
import { friendMentionMarkdown } from "./friendMention";
import { codeRanges, containsIndex, insideUrl, isEscaped, linkSpans } from "./markdownRanges";

// When "@" or "#" before the caret opens a picker, and what choosing from it writes into the raw
// text. Both work on raw text and raw positions only.

/** The user's own label: "@me." then lists the user's own devices. */
export const ME_LABEL = "me";

export type Trigger =
  /** "@": the user, friends and workspace files. */
  | { kind: "people"; start: number; query: string }
  /** "." right after a friend mention: that friend's devices; choosing replaces the mention too. */
  | { kind: "devices"; start: number; query: string; mention: Mention }
  /** "#": marketplace apps. */
  | { kind: "apps"; start: number; query: string };

const QUERY_STOP = /[\s@#]/;
// The character before an "@" of an address such as "name@example.com".
const ADDRESS_CHAR = /[A-Za-z0-9._%+-]/;

export function findTrigger(raw: string, caret: number, map: MentionMap = mapMentions(raw)): Trigger | undefined {
  if (map.mentions.some((m) => m.rawStart < caret && caret < m.rawEnd)) return undefined;
  for (const m of map.mentions) {
    if (m.kind !== "friend" || m.friend?.workspace !== undefined || m.rawEnd >= caret || raw[m.rawEnd] !== ".")
      continue;
    const query = raw.slice(m.rawEnd + 1, caret);
    if (!QUERY_STOP.test(query)) return { kind: "devices", start: m.rawStart, query, mention: m };
  }
  let at = caret - 1;
  while (at >= 0 && !QUERY_STOP.test(raw[at])) at -= 1;
  if (at < 0 || (raw[at] !== "@" && raw[at] !== "#")) return undefined;
  if (isEscaped(raw, at) || (at > 0 && ADDRESS_CHAR.test(raw[at - 1]))) return undefined;
  const code = codeRanges(raw);
  if (containsIndex(code, at) || containsIndex(linkSpans(raw, code, true), at) || insideUrl(raw, at)) return undefined;
  const query = raw.slice(at + 1, caret);
  return raw[at] === "@" ? { kind: "people", start: at, query } : { kind: "apps", start: at, query };
}

export type PickerChoice =
  | { kind: "file"; path: string }
  | { kind: "friend"; account: string; label: string }
  | { kind: "device"; account: string; label: string; device: string; deviceName: string }
  | { kind: "me" }
  | { kind: "app"; appId: string; name: string };

/** What a picker gives its input: whether it is open, its rows and the active one, and what the keys do. */
export interface PickerStore<Status, Row, Kind extends Trigger> {
  open: Accessor<boolean>;
  status: Accessor<Status>;
  rows: Accessor<Row[]>;
  active: Accessor<number>;
  trigger: Accessor<Kind | undefined>;
  /** The trigger under the caret changed (or went away). */
  update(trigger: Trigger | undefined): void;
  move(delta: number): void;
  setActive(index: number): void;
  /** The choice for the active row (or `index`); the picker closes. */
  choose(index?: number): PickerChoice | undefined;
  close(): void;
  dispose(): void;
}

/** The row `delta` steps from `index` among `count` rows, going round at either end. */
export const stepRound = (index: number, delta: number, count: number) => (((index + delta) % count) + count) % count;

/** What a choice writes in place of the trigger and its query; undefined when it cannot be written. */
export function choiceText(choice: PickerChoice): string | undefined {
  switch (choice.kind) {
    case "file":
      return `@${choice.path} `;
    case "me":
      return `@${ME_LABEL}.`;
    case "friend": {
      const link = friendMentionMarkdown(choice.label, { account: choice.account });
      return link && `${link} `;
    }
    case "device": {
      const target = { account: choice.account, device: choice.device };
      const link =
        friendMentionMarkdown(`${choice.label}.${choice.deviceName}`, target) ??
        friendMentionMarkdown(choice.label, target);
      return link && `${link} `;
    }
    case "app":
      return `${appLinkMarkdown(choice.appId, choice.name)} `;
  }
}

/** Replaces the trigger up to the caret with the choice; the caret goes after what was written. */
export function insertChoice(
  raw: string,
  trigger: Pick<Trigger, "start">,
  caret: number,
  choice: PickerChoice,
): RawEdit | undefined {
  const text = choiceText(choice);
  return text === undefined ? undefined : replaceRaw(raw, trigger.start, caret, text);
}
