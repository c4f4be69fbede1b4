import { builtInText, t, textOf } from "../i18n";

// The answer of a system without exclusions; the other statuses have their texts in the tables.
const UNSUPPORTED = { zh: "此系统不支持添加排除项", en: "This system does not support exclusions" };
import { isRecord } from "../shared/json";

// The engine's offer to add a security-software exclusion for a failed download. It changes the
// user's machine, so it needs the user's explicit consent and is tried once per offer.

export const EXPLICIT_CONSENT_REQUIRED = "defender.explicit_consent_required";
export const ALREADY_ATTEMPTED = "defender.operation_already_attempted";

const DENIED = new Set([
  "defender.state_changed",
  "defender.consent_expired",
  EXPLICIT_CONSENT_REQUIRED,
  "defender.platform_or_diagnostic",
  "defender.not_owned",
  "defender.request_conflict",
  "defender.authority_unavailable",
  "defender.unavailable",
]);

export interface DefenderOffer {
  eligible: boolean;
  alreadyPresent: boolean;
  scope: string;
  nonce: string;
  failureId: string | null;
}

export function decodeDefenderOffer(answer: unknown): DefenderOffer | undefined {
  if (!isRecord(answer) || typeof answer.nonce !== "string" || !answer.nonce) return undefined;
  return {
    eligible: answer.eligible === true,
    alreadyPresent: answer.alreadyPresent === true,
    scope: typeof answer.scope === "string" ? answer.scope : "",
    nonce: answer.nonce,
    failureId: typeof answer.failureId === "string" ? answer.failureId : null,
  };
}

/** What the user is told after an attempt: the answer's status, or why it was refused. */
export function defenderResultText(outcome: { answer: unknown } | { code: string }): string {
  if ("code" in outcome)
    return DENIED.has(outcome.code) ? t("settings.deps.defender.denied") : t("settings.deps.defender.unknown");
  const answer = isRecord(outcome.answer) ? outcome.answer : {};
  if (answer.trustedAfter === false) return t("settings.deps.defender.integrityChanged");
  return typeof answer.status === "string" && answer.status
    ? answer.status === "unsupported"
      ? builtInText(UNSUPPORTED)
      : textOf(`settings.deps.defender.${answer.status}`)
    : t("settings.deps.defender.unknown");
}

export interface DefenderClient {
  defenderOffer(id: string): Promise<unknown>;
  defenderAdd(id: string, body: Record<string, unknown>): Promise<unknown>;
  defenderRevoke(id: string, body: Record<string, unknown>): Promise<unknown>;
}

const codeOf = (error: unknown) =>
  isRecord(error) || error instanceof Error ? String((error as { code?: unknown }).code ?? "") : "";

export function createDefenderActions(deps: {
  client: DefenderClient;
  newRequestId(): string;
  refresh(): Promise<void>;
}) {
  const attempted = new Set<string>();

  async function act(
    action: "add" | "revoke",
    itemId: string,
    offer: DefenderOffer,
    consent: boolean,
    receiptId?: string,
  ): Promise<string> {
    if (!consent) return defenderResultText({ code: EXPLICIT_CONSENT_REQUIRED });
    if (attempted.has(offer.nonce)) return defenderResultText({ code: ALREADY_ATTEMPTED });
    attempted.add(offer.nonce);
    const body: Record<string, unknown> = {
      nonce: offer.nonce,
      failureId: offer.failureId,
      requestId: deps.newRequestId(),
      consent: true,
    };
    if (receiptId) body.receiptId = receiptId;
    let text: string;
    try {
      const answer = await (action === "add"
        ? deps.client.defenderAdd(itemId, body)
        : deps.client.defenderRevoke(itemId, body));
      text = defenderResultText({ answer });
    } catch (error) {
      text = defenderResultText({ code: codeOf(error) });
    }
    await deps.refresh();
    return text;
  }

  return {
    async offer(itemId: string): Promise<DefenderOffer | undefined> {
      try {
        return decodeDefenderOffer(await deps.client.defenderOffer(itemId));
      } catch {
        return undefined;
      }
    },
    add: (itemId: string, offer: DefenderOffer, consent: boolean) => act("add", itemId, offer, consent),
    revoke: (itemId: string, offer: DefenderOffer, consent: boolean, receiptId: string) =>
      act("revoke", itemId, offer, consent, receiptId),
  };
}

export type DefenderActions = ReturnType<typeof createDefenderActions>;
