// Ids for the clients' path checks. The look-alikes pass a spelling check for "/", "?", "#", "." and
// "..", yet a URL parser turns them into a dot segment or a separator, drops part of them, or they
// spell a separator once the service decodes them; an id inserted as given must be refused.
export const LOOK_ALIKE_IDS = [
  "%2e",
  "%2e%2e",
  "%2E.",
  ".%2e",
  "%2f",
  "a%2fb",
  "A%2Fb",
  "%5c",
  "..\\x",
  "\\..",
  "a\\b",
  "x\\..\\y",
  "..\\..\\q\\accounts\\c",
  ".\t.",
  "\n..",
  "..\r",
  "a\tb",
  "a?b",
  "a#b",
  "a/b",
  "../x",
  "",
  ".",
  "..",
];

/** Even percent-encoded, these are no segment of their own: the parser drops them or leaves nothing. */
export const DOT_OR_EMPTY_IDS = ["", ".", ".."];

/** Ids that must keep going through, as they did before the check. */
export const ORDINARY_IDS = ["cred-1", "c:1", "cr%3Ad", "a b", "新 号", "...", "a.b", "%252e"];
