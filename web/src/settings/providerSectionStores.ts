import type { TextStorage } from "../native/storage";
import type { EngineEvent } from "../sessions/engineEvent";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import { type CredentialClient, type CredentialStore, createCredentialStore } from "./credentials/credentialStore";
import type { OAuthClient } from "./credentials/oauthFlow";
import { type MemoryBanksClient, type MemoryBanks, createMemoryBanks } from "./memory/memoryBanks";
import { type MemoryClient, type MemoryStore, createMemoryStore } from "./memory/memoryStore";
import { type ProvidersClient, type ProvidersStore, createProvidersStore } from "./providers/providersStore";

// The providers and memory sections' stores, made once per window so that their lists outlive a
// section's closing, and what their screens reach outside the page.

type Toast = (text: string, level: "info" | "success" | "warning" | "error") => void;

export interface ProviderSectionClient
  extends ProvidersClient, CredentialClient, OAuthClient, MemoryClient, MemoryBanksClient {
  addCustomProvider(provider: Record<string, unknown>): Promise<unknown>;
  previewProviderModels(request: Record<string, unknown>): Promise<unknown>;
  refreshProviderModels(id: string): Promise<unknown>;
  migrateMemory(): Promise<unknown>;
  listAdditionalModels(providerId: string): Promise<unknown>;
  addAdditionalModel(providerId: string, model: Record<string, unknown>): Promise<unknown>;
  applyAdditionalModelReference(providerId: string, modelId: string, templateModelId: string): Promise<unknown>;
  removeAdditionalModel(providerId: string, modelId: string): Promise<unknown>;
  setActiveProviderAccount(providerId: string, credentialId: string): Promise<unknown>;
  disconnectProviderAccount(providerId: string, credentialId: string): Promise<unknown>;
  enableProviderAccount(providerId: string, credentialId: string): Promise<unknown>;
  activateApiKey(providerId: string, keyId: string): Promise<unknown>;
  renameApiKey(providerId: string, keyId: string, label: string): Promise<unknown>;
  removeApiKey(providerId: string, keyId: string): Promise<unknown>;
}

export interface ProviderSectionDeps {
  client: ProviderSectionClient;
  hub: { subscribeGlobal(handler: (event: EngineEvent) => unknown): () => void };
  settings: { loadSettings(): Promise<unknown> };
  clock: Clock;
  storage: TextStorage;
  toast: Toast;
  /** Opens an http(s) address in the browser; false when nothing could. */
  openUrl(url: string): Promise<boolean>;
  copy(text: string): Promise<boolean>;
  /** The account's avatar address with its cache-busting counter (reactive). */
  avatarUrl(url: string): string;
}

export interface ProviderSectionStores {
  client: ProviderSectionClient;
  clock: Clock;
  toast: Toast;
  openUrl(url: string): Promise<boolean>;
  copy(text: string): Promise<boolean>;
  avatarUrl(url: string): string;
  providers: ProvidersStore;
  credentials: CredentialStore;
  memory: MemoryStore;
  banks: MemoryBanks;
}

export function createProviderSectionStores(deps: ProviderSectionDeps): ProviderSectionStores {
  return {
    client: deps.client,
    clock: deps.clock,
    toast: deps.toast,
    openUrl: deps.openUrl,
    copy: deps.copy,
    avatarUrl: deps.avatarUrl,
    providers: createProvidersStore(deps),
    credentials: createCredentialStore(deps),
    memory: createMemoryStore(deps),
    banks: createMemoryBanks(deps),
  };
}

export const [ProviderSectionStoresProvider, useProviderSections] =
  createStoreContext<ProviderSectionStores>("useProviderSections");
