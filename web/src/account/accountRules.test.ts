import { describe, expect, test } from "vitest";
import {
  avatarFileName,
  avatarInitial,
  isDirectConnectReady,
  isWebUrl,
  mobileInstallChannel,
  mobileInstallUrl,
  paymentQrState,
  qrLoginLink,
  readDirectConnectDiag,
  readDirectConnectFix,
  routerPageUrl,
  ticketViewOf,
} from "./accountRules";

const NOW = 1_700_000_000_000;
const HOUR = 3_600_000;

describe("mobile links", () => {
  test.each([
    ["Production ", "stable"],
    ["prod", "stable"],
    [" STABLE", "stable"],
    ["dev", "beta"],
    ["staging", "beta"],
    ["", "beta"],
    [undefined, "beta"],
  ])("environment %j installs the %s channel", (environment, channel) => {
    expect(mobileInstallChannel(environment)).toBe(channel);
    expect(mobileInstallUrl("https://rel.example/", environment)).toBe(
      `https://rel.example/mobile/install?channel=${channel}`,
    );
  });

  test.each([
    ["https://vask.example.com/mobile/install?channel=beta", true],
    ["http://192.168.31.1", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["vask-pay://unconfigured/po_1", false],
    ["-https://x.example", false],
    ["", false],
  ])("only web pages reach the system browser: %j → %s", (url, allowed) => {
    expect(isWebUrl(url)).toBe(allowed);
  });

  test("the ticket id is percent-encoded into the phone link", () => {
    expect(qrLoginLink("qr_a+b/c&d")).toBe("vaskapp://qr-login?t=qr_a%2Bb%2Fc%26d");
  });
});

describe("direct-connect readiness", () => {
  const diag = (answer: Record<string, unknown>) => readDirectConnectDiag(answer);
  test.each([
    ["stun and turn", { stun: { ok: true }, turn: { ok: true } }, true],
    ["stun and inbound IPv6", { stun: { ok: true }, ipv6: { inbound_reachable: true } }, true],
    ["a WebRTC connection an hour ago", { stun: { ok: true }, webrtc: { lastEstablishedAt: NOW - HOUR } }, true],
    [
      "a WebRTC connection exactly 24 h ago",
      { stun: { ok: true }, webrtc: { lastEstablishedAt: NOW - 24 * HOUR } },
      true,
    ],
    [
      "a WebRTC connection 25 h ago",
      { stun: { ok: true }, webrtc: { active: 0, lastEstablishedAt: NOW - 25 * HOUR } },
      false,
    ],
    ["stun alone", { stun: { ok: true }, ipv6: { inbound_reachable: false } }, false],
    ["turn without stun", { stun: { ok: false }, turn: { ok: true }, ipv6: { inbound_reachable: true } }, false],
    ["a text where a flag belongs", { stun: { ok: "true" }, turn: { ok: true } }, false],
    ["nothing", {}, false],
  ])("%s → %s", (_name, answer, ready) => {
    expect(isDirectConnectReady(diag(answer), NOW)).toBe(ready);
  });

  test("a fix answer keeps the three states of the reachability check", () => {
    expect(readDirectConnectFix({ upnp_found: true, verify_reachable: false }).verifyReachable).toBe(false);
    expect(readDirectConnectFix({ upnp_found: true }).verifyReachable).toBeUndefined();
    expect(readDirectConnectFix({ upnp_found: true, verify_reachable: "yes" }).verifyReachable).toBeUndefined();
  });

  test.each([
    ["192.168.1.1", "http://192.168.1.1"],
    ["fe80::1", "http://[fe80::1]"],
    ["router.lan", "http://router.lan"],
    ["1.2.3.4/evil", undefined],
    ["a@b", undefined],
    ["", undefined],
    [42, undefined],
  ])("gateway %j opens %j", (ip, url) => {
    expect(routerPageUrl(ip)).toBe(url);
  });
});

describe("tickets, orders and avatars", () => {
  test.each([
    ["new", "new"],
    ["scanned", "scanned"],
    ["confirmed", "done"],
    ["consumed", "done"],
    ["expired", "expired"],
    ["cancelled", undefined],
    [undefined, undefined],
  ])("ticket status %j shows %j", (status, view) => {
    expect(ticketViewOf(status)).toBe(view);
  });

  test.each([
    ["https://pay.example/qr/po_1", "qr"],
    ["weixin://wxpay/bizpayurl?pr=x", "qr"],
    ["vask-pay://unconfigured/po_1", "gatewayPending"],
    ["", "none"],
    [null, "none"],
  ])("payment code %j → %s", (url, state) => {
    expect(paymentQrState(url)).toBe(state);
  });

  test.each([
    ["me.jpg", "me.png"],
    ["holiday.photo.webp", "holiday.photo.png"],
    ["noext", "noext.png"],
    [".png", "avatar.png"],
    ["", "avatar.png"],
    ["C:\\pics\\cat.gif", "cat.png"],
  ])("avatar from %j is sent as %j", (chosen, name) => {
    expect(avatarFileName(chosen)).toBe(name);
  });

  test.each([
    ["alice", "A"],
    ["  bob", "B"],
    ["张三", "张"],
    ["", "V"],
    [undefined, "V"],
  ])("initial of %j is %j", (nickname, initial) => {
    expect(avatarInitial(nickname)).toBe(initial);
  });
});
