// The app id rule. Ids travel raw inside daemon paths ("/ext/<id>/…"), so anything outside this
// alphabet is refused before a request is built, not merely escaped.
//
// This folder holds product rules that the interface and the stand-ins both follow. It lives in
// the stand-ins' tree because their build takes only their own folder; the interface imports it
// from here. Its modules import nothing outside this folder, so both build setups take them as
// they are.

export const APP_ID_RULE = /^[a-zA-Z0-9][a-zA-Z0-9._-]{0,127}$/;

export const INVALID_APP_ID_TEXT = "应用ID无效";

export function isValidAppId(value: unknown): value is string {
  return typeof value === "string" && APP_ID_RULE.test(value);
}
