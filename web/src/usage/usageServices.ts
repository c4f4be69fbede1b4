import { onDesktopSessionChange } from "../auth/desktopSession";
import { friendOwnerId } from "../auth/cloudIdentity";
import { authClient } from "../auth/authClient";
import { removeKey, webStorage } from "../native/storage";
import { agentApi } from "../services/agent";
import { cloudOperations } from "../services/cloud/operations";
import { type Clock, systemClock } from "../shared/clock";
import { fetchPublicList, modelPricingUrl, normalizeModelList, normalizeServiceList, priceListUrl } from "./priceLists";
import { type UsageCache, createUsageCache } from "./usageCache";
import type { UsageClient } from "./usageStore";

/** What the usage and pricing sections reach outside the page. */
export interface UsageServices {
  cache: UsageCache;
  client: UsageClient;
  signedInUserId(): string | null;
  clock: Clock;
}

/**
 * Made once per page. The caches outlive a section's visits (and the page, through web storage);
 * signing out forgets the billing ones. Only a sign-out does: the identity change that also fires
 * when a start's first access token arrives would empty them on every start.
 */
export function createUsageServices(signal: AbortSignal): UsageServices {
  const cache = createUsageCache({
    storage: { ...webStorage, removeKey: (key) => removeKey(key) },
    clock: systemClock,
  });
  const stop = onDesktopSessionChange((token) => {
    if (token === null) cache.clearBilling();
  });
  signal.addEventListener("abort", stop, { once: true });
  return {
    cache,
    clock: systemClock,
    signedInUserId: friendOwnerId,
    client: {
      getUsageStats: (range) => agentApi.getUsageStats(range),
      syncUsageNow: () => agentApi.syncUsageNow(),
      getBillingStatement: (query) => cloudOperations.getBillingStatement(query),
      getUserInfo: () => authClient.getUserInfo(),
      fetchServiceList: async () => fetchPublicList(priceListUrl(), normalizeServiceList),
      fetchModelList: async () => fetchPublicList(modelPricingUrl(), normalizeModelList),
    },
  };
}
