import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { type TextKey, t } from "../i18n";
import { agentApi, createClientRequestId } from "../services/agent";
import { useStandin } from "../test-support/standin";
import { createDefenderActions, defenderResultText } from "./defenderOffer";

const engine = useStandin("engine");
beforeAll(() => {
  window.__VASK_DESKTOP__ = { engineUrl: engine.url };
});
beforeEach(async () => {
  await fetch(`${engine.url}/__standin/engine-deps`, { method: "POST", body: JSON.stringify({ reset: true }) });
});

describe("the exclusion result", () => {
  it.each([
    [{ answer: { status: "added", trustedAfter: true } }, "settings.deps.defender.added"],
    [{ answer: { status: "added", trustedAfter: false } }, "settings.deps.defender.integrityChanged"],
    [{ answer: {} }, "settings.deps.defender.unknown"],
    [{ code: "defender.not_owned" }, "settings.deps.defender.denied"],
    [{ code: "defender.explicit_consent_required" }, "settings.deps.defender.denied"],
    [{ code: "defender.operation_already_attempted" }, "settings.deps.defender.unknown"],
    [{ code: "http_500" }, "settings.deps.defender.unknown"],
  ])("%o reads %s", (outcome, key) => {
    expect(defenderResultText(outcome)).toBe(t(key as TextKey));
  });
});

describe("adding an exclusion against the engine", () => {
  const open = () => {
    const refresh = vi.fn(async () => undefined);
    return {
      actions: createDefenderActions({ client: agentApi, newRequestId: createClientRequestId, refresh }),
      refresh,
    };
  };
  const adds = () => engine.role.service.log.filter((r) => r.path.endsWith("/defender/add"));

  it("needs the consent ticked, sends it with the offer's nonce once, and refreshes the list", async () => {
    const { actions, refresh } = open();
    const offer = await actions.offer("memory-runtime");
    expect(offer).toMatchObject({ eligible: true, alreadyPresent: false, failureId: "fail_runtime_1" });
    if (!offer) return;
    expect(await actions.add("memory-runtime", offer, false)).toBe(t("settings.deps.defender.denied"));
    expect(adds()).toHaveLength(0);

    expect(await actions.add("memory-runtime", offer, true)).toBe(t("settings.deps.defender.added"));
    expect(adds()[0].body).toMatchObject({ nonce: offer.nonce, failureId: "fail_runtime_1", consent: true });
    expect(refresh).toHaveBeenCalledTimes(1);

    expect(await actions.add("memory-runtime", offer, true)).toBe(t("settings.deps.defender.unknown"));
    expect(adds()).toHaveLength(1);
  });

  it("an engine refusal reads as denied", async () => {
    const { actions } = open();
    const offer = await actions.offer("ripgrep");
    expect(offer?.eligible).toBe(false);
    if (!offer) return;
    expect(await actions.add("ripgrep", offer, true)).toBe(t("settings.deps.defender.denied"));
  });
});
