// A mention of a friend, one of their devices or a workspace on it, written as a markdown link:
// "[@label](vask-friend://<account>[/<device>[/<workspace>]])". The link travels to the agent as
// part of the prompt, so its form must be one the agent side can read back unambiguously: only the
// canonical target counts as a mention.

export const FRIEND_SCHEME = "vask-friend://";
export const MAX_LABEL_LENGTH = 512;

const ACCOUNT = /^[1-9][0-9]{0,18}$/;
const ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;
const CONTROL_OR_FORMAT = /[\p{Cc}\p{Cf}]/u;

export interface FriendTarget {
  account: string;
  device?: string;
  /** Only together with a device. */
  workspace?: string;
}

/** The canonical link of a target, or undefined when a part breaks the rules. */
export function friendTargetHref(target: FriendTarget): string | undefined {
  if (!ACCOUNT.test(target.account)) return undefined;
  const parts = [target.account];
  if (target.device !== undefined) {
    if (!ID.test(target.device)) return undefined;
    parts.push(target.device);
  }
  if (target.workspace !== undefined) {
    if (target.device === undefined || !ID.test(target.workspace)) return undefined;
    parts.push(target.workspace);
  }
  return FRIEND_SCHEME + parts.join("/");
}

/** The target of a link that is exactly in canonical form; anything else is no friend link. */
export function parseFriendTarget(href: string): FriendTarget | undefined {
  if (!href.startsWith(FRIEND_SCHEME)) return undefined;
  const [account, device, workspace, ...rest] = href.slice(FRIEND_SCHEME.length).split("/");
  if (rest.length > 0) return undefined;
  const target: FriendTarget = { account };
  if (device !== undefined) target.device = device;
  if (workspace !== undefined) target.workspace = workspace;
  return friendTargetHref(target) === href ? target : undefined;
}

export function isValidMentionLabel(label: string): boolean {
  return label.length > 0 && [...label].length <= MAX_LABEL_LENGTH && !CONTROL_OR_FORMAT.test(label);
}

/** Escapes what would end or confuse the link text. */
export function escapeLinkText(text: string): string {
  return text.replace(/[\\[\]]/g, (c) => `\\${c}`);
}

/** Link text as markdown reads it: a backslash before ASCII punctuation stands for that character. */
export function unescapeLinkText(text: string): string {
  return text.replace(/\\([!-/:-@[-`{-~])/g, "$1");
}

/** The mention's markdown, or undefined when the label or the target is not allowed. */
export function friendMentionMarkdown(label: string, target: FriendTarget): string | undefined {
  const href = friendTargetHref(target);
  if (!href || !isValidMentionLabel(label)) return undefined;
  return `[@${escapeLinkText(label)}](${href})`;
}
