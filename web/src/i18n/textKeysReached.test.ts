import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from ".";

// Keys that no screen reads yet: whole groups of views not drawn, and single keys whose screens show
// other words. Reviewed by hand; a key that code starts to read comes off this list.
const UNSHOWN: ReadonlyArray<readonly [group: string, rest: string]> = [
  ["settings", "title"],
  ["settings.providers", "accountsActive, apiKeyLogin, modelsSubtitle"],
  [
    "settings.usage",
    "tokensUnit, billingMode.token, billingMode.request, billingMode.image, billingMode.character, billingMode.second",
  ],
  ["common", "login"],
  ["nav", "loadingMore, running, idle, diagnostics, myCard"],
  ["apps.leaderboard", "dl7d"],
  ["apps.card", "tags"],
  ["home", "inputPlaceholder, attachImageOnly, mic, micDisabledTip, workspace"],
  ["workspace", "current, showInFolder, copyPath, copied, missing"],
  ["workspace.binding", "bind"],
  [
    "session",
    "thinking, compactionTokensBefore, inputPlaceholder, micSettingsOpened, micWindowsHelp, micMacSettingsOpened, micMacHelp, planned, initializing",
  ],
  ["session.todo", "updated"],
  ["session.error", "providerQuotaTitle, providerQuotaBody, providerAuthTitle, providerAuthBody"],
  ["session.question", "other, otherPlaceholder"],
  ["session.queue", "empty, engineOwned, engineCount, paused"],
  ["subagent", "summary"],
  ["timer.form", "mode, next"],
  ["timer.list", "loading"],
  ["timer.run", "showAll, showLess"],
  ["panel.settings", "subtitle"],
  ["panel.recharge", "confirm"],
  [
    "panel.diag",
    "title, frontendEvents, connectivity, clearEvents, eventsCleared, frontendEventsEmpty, subtitle, engine, workspace, providers, providersValue, sessions, sessionsCapped, sse, metrics, metricsChildren, metricsChildrenValue, metricsPrompt, metricsPromptValue, metricsSse, metricsSseValue, sseState.connecting, sseState.open, sseState.reconnecting, sseState.closed, copy, copied, copyFailed, unavailable, loading",
  ],
  [
    "dev.samples",
    "title, subtitle, loading, toc, element, source, component, note, status.ok, status.new, status.skip, status.gap, nonVisual, liveData, fireToast, hoverActions, typeSlash, sectionCount",
  ],
  ["sketchpad", "back"],
  ["slash.action", "compact.desc, loop.desc, handoff.desc, agents.desc, extensions.desc, plan.desc"],
  ["slash.nav", "branching"],
  ["myCard", "title, copyLink, copied, copyFailed, qrFailed, noVaskId, shareInvite, inviteFailed"],
  ["messages", "title, subtitle, sentToStrangerBox"],
  ["messages.notices", "title, empty"],
  ["messages.notice", "follow, mutual, followRequest, followApproved, followBack, approve, decline"],
  ["messages.strangerBox", "title"],
  ["messages.conversations", "empty"],
  ["messages.peerMenu", "removeFollower, removeFollowerConfirm"],
  [
    "messages.friends",
    "segment.friends, segment.following, segment.followers, noMatch, emptyFriends, emptyFollowing, emptyFollowers, sendCard, followBack, mutual, blocklist.manage, blocklist.empty, blocklist.unblock",
  ],
  [
    "messages.add",
    "searchByVaskId, searchByPhone, vaskIdPlaceholder, phonePlaceholder, search, searching, searchHint, noResults, follow, followBack, following, myCard",
  ],
  ["messages.sendError", "cardNotFriend, cardsFromFriendsOnly, strangerCardLimit, payloadInvalid, generic"],
  ["invite", "claimed, claimedNoName, alreadyFriends, alreadyFriendsNoName"],
  [
    "conv",
    "sendText, sendFile, inviteRoom, shareAgent, sharing, shareNoSession, shareDone, shareFailed, comingSoon, appInitiated",
  ],
  ["card.action", "follow, followed"],
  ["shortcuts", "title"],
  ["shortcuts.group", "layout, nav, session, app, context"],
  ["shortcuts.ctx", "esc, backquote, composer, wordComplete, sketchpad, splitter"],
];

const SRC = dirname(dirname(fileURLToPath(import.meta.url)));

type Literal = string | string[];

/** Reads code from `start` and collects its quoted texts and template texts (a template with `${…}` parts
 * as the list of its literal parts), entering the parts' expressions; comments are skipped. Inside a
 * template part it returns after the brace that closes the part. */
function scanCode(source: string, start: number, found: Literal[], inPart: boolean): number {
  let depth = 0;
  let i = start;
  while (i < source.length) {
    const c = source[i];
    if (c === "/" && (source[i + 1] === "/" || source[i + 1] === "*")) {
      const close = source[i + 1] === "/" ? "\n" : "*/";
      const end = source.indexOf(close, i + 2);
      i = end < 0 ? source.length : end + close.length;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < source.length && source[j] !== c && source[j] !== "\n") j += source[j] === "\\" ? 2 : 1;
      // A quote without its closing one on the line (an apostrophe in a regular expression) is no text.
      if (source[j] === c) found.push(source.slice(i + 1, j));
      i = source[j] === c ? j + 1 : i + 1;
    } else if (c === "`") {
      const parts = [""];
      i += 1;
      while (i < source.length && source[i] !== "`") {
        if (source[i] === "$" && source[i + 1] === "{") {
          i = scanCode(source, i + 2, found, true);
          parts.push("");
        } else {
          const step = source[i] === "\\" ? 2 : 1;
          parts[parts.length - 1] += source.slice(i, i + step);
          i += step;
        }
      }
      found.push(parts.length === 1 ? parts[0] : parts);
      i += 1;
    } else {
      if (inPart && c === "{") depth += 1;
      if (inPart && c === "}" && depth-- === 0) return i + 1;
      i += 1;
    }
  }
  return i;
}

/** The quoted texts of the interface's code, and the literal parts of its keys built from a prefix. */
function codeStrings(): { literals: Set<string>; families: RegExp[] } {
  const literals = new Set<string>();
  const families: RegExp[] = [];
  const files = readdirSync(SRC, { recursive: true, encoding: "utf8" }).filter(
    (file) => /\.tsx?$/.test(file) && !/\.test\.tsx?$|\.d\.ts$/.test(file) && !file.startsWith("i18n"),
  );
  for (const file of files) {
    const found: Literal[] = [];
    scanCode(readFileSync(join(SRC, file), "utf8"), 0, found, false);
    for (const text of found) {
      if (Array.isArray(text)) {
        // `settings.nav.${id}`: the key's literal parts with anything between them.
        if (!text[0].includes(".")) continue;
        const escaped = text.map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
        families.push(new RegExp(`^${escaped.join(".+")}$`));
      } else if (/^[a-z][a-zA-Z0-9]*(\.[a-zA-Z0-9_-]+)+\.$/.test(text)) {
        // "settings.memory.hs." joined with a name: a family by its prefix.
        families.push(new RegExp(`^${text.replace(/\./g, "\\.")}.+$`));
      } else literals.add(text);
    }
  }
  return { literals, families };
}

describe("text keys", () => {
  it("are each read by the code, by name or through a family, apart from the reviewed unshown keys", () => {
    const { literals, families } = codeStrings();
    const unreached = Object.keys(TEXT_TABLES.zh).filter(
      (key) => !literals.has(key) && !families.some((family) => family.test(key)),
    );
    const unshown = UNSHOWN.flatMap(([group, rest]) => rest.split(", ").map((part) => `${group}.${part}`));
    expect(unreached.sort()).toEqual(unshown.sort());
  });
});
