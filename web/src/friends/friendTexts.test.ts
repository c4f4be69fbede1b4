import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { FRIEND_TEXTS, friendText } from "./friendTexts";

const settings = { putSetting: async () => ({}) };

// The friends workspace reads every one of these through friendText("friends." + key); a key missing
// from its texts would show its bare name.
const FRIEND_KEYS =
  "phoneRequestSubmitted verifyLink copyVerifyLink verifyCopied verifyOpenFailed verifyCopyFailed localSaving pendingRestoreFailed pendingNeedsReview localSending localAccepted localSendFailed networkDirectShort networkFallbackShort networkConnectingShort networkLocalShort networkUnknownShort networkLocal networkDirect networkConnecting networkFallback networkUnknown networkFallbackHint networkDirectHint networkLocalHint networkConnectingHint networkUnknownHint latestMessages replyMessage cancelReply messageTooLong openSession routeInvalid sourceMissing targetMissing routeDenied localClientRequired executionUnavailable executionChanged workspaceUnavailable modelUnavailable search add messages contacts me back allRead refresh more close cancel confirm loading retry emoji attachmentsLater empty noFriends noMessages noResults friend device personal deviceChat incomingDevice selfChatSuffix viewPersonMessages viewDeviceMessages manageMyDevices switchIdentity sharedDevice send placeholder keyboard moreHistory moreFriends pending queued delivered partial rejected expired retryMessage contentExpired renameDevice deviceAlias deviceNameInvalid deviceNameConflict deviceRenamed local myDevices ownOnly share manageShare revokeShare sharedWith shareTo shareHint shareFiles shareFilesHint shareOtherMachine shareDuration sharePermanent shareMonth shareHalfYear shareUntil updateShare smsUnavailable phoneRequired phoneChanged expiredShare revokedDevice unconfirmedShare verifying verifyAgain verificationUnknown shared revoked inviteHint invitation sendRequest copyInvite copied requestSent pendingRequest accept decline requestReceived accepted noLongerFriend shareChoose noSharedDevices missingReply shareFirst identityRealmConfiguration identityBusy error offline notReady identityChanged setupFailed certificateRequired rate storageError shareUnavailable addLinkInvalid accountRequired loadingDevices shareRequest shareRequestHandle shareRequestDeny shareRequestDenied shareRequestOpened shareRequestApproved shareRequestRejected shareRequestGone "
    .trim()
    .split(" ");

afterEach(() => setLanguage("zh", settings));

describe("the friends texts", () => {
  it("holds every key in both languages", () => {
    expect(new Set(FRIEND_KEYS).size).toBe(157);
    const texts: Record<string, { zh: string; en: string } | undefined> = FRIEND_TEXTS;
    const missing = FRIEND_KEYS.filter((key) => !texts[`friends.${key}`]?.zh || !texts[`friends.${key}`]?.en);
    expect(missing).toEqual([]);
  });

  it("keeps the given texts and the generic failure text of the friend service", () => {
    setLanguage("en", settings);
    expect(friendText("friends.placeholder", { name: "Ann" })).toBe("Message Ann…");
    expect(friendText("friends.selfChatSuffix")).toBe(" (self)");
    expect(friendText("friends.error")).toBe("Could not complete the action. Try again.");
    setLanguage("zh", settings);
    expect(friendText("friends.shareUntil", { date: "2027/1/2" })).toBe("至 2027/1/2");
    expect(friendText("friends.networkFallbackShort")).toBe("邮局");
  });
});
