import type { CatalogueModel, ModelProvider } from "./catalogue";

// The model picker's list: models of connected providers grouped by provider, in the engine's
// provider order with providers it did not list after them, filtered by a search over provider
// and model names and ids; a group is folded unless the user opened it or a search is running.

export interface ModelGroup {
  providerId: string;
  name: string;
  models: CatalogueModel[];
  folded: boolean;
}

export function modelGroups(
  providers: readonly ModelProvider[],
  models: readonly CatalogueModel[],
  query: string,
  opened: ReadonlySet<string>,
): ModelGroup[] {
  const needle = query.trim().toLowerCase();
  const known = new Map(providers.map((provider) => [provider.id, provider]));
  const groups = new Map<string, ModelGroup>();
  for (const provider of providers) {
    if (provider.connected)
      groups.set(provider.id, { providerId: provider.id, name: provider.name, models: [], folded: true });
  }
  for (const model of models) {
    const provider = known.get(model.providerId);
    if (provider && !provider.connected) continue;
    const name = provider?.name ?? model.providerId;
    if (needle && ![name, model.providerId, model.label, model.modelId].some((s) => s.toLowerCase().includes(needle)))
      continue;
    let group = groups.get(model.providerId);
    if (!group)
      groups.set(model.providerId, (group = { providerId: model.providerId, name, models: [], folded: true }));
    group.models.push(model);
  }
  return [...groups.values()]
    .filter((group) => group.models.length > 0)
    .map((group) => ({ ...group, folded: !needle && !opened.has(group.providerId) }));
}

/** The speed record's average as the picker shows it: divided by 100, one decimal. */
export function speedFigure(ema: number | undefined): string {
  return ema !== undefined && ema > 0 ? (ema / 100).toFixed(1) : "";
}
