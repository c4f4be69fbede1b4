import { t } from "../i18n";
import { type CardRecord, cardAppId, field } from "./cardPayload";
import { type GuardedOpenDeps, guardedOpen } from "./externalLink";
import type { MessagesDeps } from "./messagesDeps";
import { openAppFromCard } from "./openCardApp";

// What a card's button does, and opening a card from a link: files and shared sessions through the
// external-link guard, app invitations and shares through the daemon's app host.

export interface CardActionContext {
  deps: MessagesDeps;
  /** Asks before a link leaves the program. */
  confirmHost(host: string): Promise<boolean>;
  toast(text: string, level?: "info" | "error"): void;
  navigate(path: string): void;
}

function linkDeps(ctx: CardActionContext): GuardedOpenDeps {
  return { confirm: ctx.confirmHost, open: ctx.deps.openUrl, identity: () => ctx.deps.friends.owner.revision() };
}

const answerable = (card: CardRecord) => card.incoming && (card.status === "delivered" || card.status === "read");

async function openApp(card: CardRecord, kind: "invite" | "share", ctx: CardActionContext): Promise<void> {
  const appId = cardAppId(card.payload);
  const outcome = await openAppFromCard(kind, appId, card.id, card.payload, ctx.deps.apps);
  if (outcome === "details") {
    ctx.toast(t("card.action.installFirst"));
    ctx.navigate(`/apps?app=${encodeURIComponent(appId!)}`);
  } else if (outcome === "failed") ctx.toast(t("card.action.openFailed"), "error");
}

/** Runs a card's action; the caller reloads its thread afterwards. Expired cards do nothing. */
export async function runCardAction(card: CardRecord, ctx: CardActionContext): Promise<void> {
  if (card.expired) return;
  try {
    switch (card.type) {
      case "file": {
        const outcome = await guardedOpen(field(card.payload, "fileUrl"), linkDeps(ctx));
        if (outcome === "failed") ctx.toast(t("card.action.openFailed"), "error");
        if (outcome !== "cancelled" && card.incoming && card.status === "delivered")
          await ctx.deps.cloud.markCardRead(card.id);
        return;
      }
      case "app-invite":
        if (answerable(card)) await ctx.deps.cloud.acceptCard(card.id);
        return await openApp(card, "invite", ctx);
      case "app-share":
        return await openApp(card, "share", ctx);
      case "agent-share": {
        const outcome = await guardedOpen(field(card.payload, "link"), linkDeps(ctx));
        if (outcome === "failed") ctx.toast(t("card.action.openFailed"), "error");
        return;
      }
    }
  } catch (error) {
    ctx.toast(error instanceof Error ? error.message : String(error), "error");
  }
}

/** A card named by a link: invitations and shares open their app, other cards their sender's texts. */
export async function openCardLink(cardId: string, ctx: CardActionContext): Promise<void> {
  let card: CardRecord;
  try {
    card = (await ctx.deps.cloud.getCard(cardId)) as CardRecord;
    if (!card || typeof card !== "object" || typeof card.type !== "string") throw new Error("not a card");
  } catch {
    ctx.toast(t("deepLink.cardInvalid"), "error");
    return;
  }
  if (card.expired) {
    ctx.toast(t("card.status.expired"));
    return;
  }
  if (card.type === "app-invite" || card.type === "app-share") {
    await runCardAction(card, ctx);
    return;
  }
  const sender = card.sender_id;
  if (typeof sender === "string" || typeof sender === "number")
    ctx.navigate(`/messages/${encodeURIComponent(String(sender))}?legacy=1`);
}
