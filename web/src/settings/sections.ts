import { type Component, lazy } from "solid-js";

// The settings page's sections in their order. Each row names a section and loads its component
// on first view.

export const SETTINGS_SECTION_IDS = [
  "deps",
  "providers",
  "permissions",
  "extensions",
  "mcp",
  "skills",
  "memory",
  "display",
  "storage",
  "personalization",
  "usage",
  "pricing",
  "mobile",
  "privacy",
  "about",
] as const;

export type SettingsSectionId = (typeof SETTINGS_SECTION_IDS)[number];

type SectionModule = Promise<{ default: Component }>;

/** One row per section: how its component is loaded. */
const SECTION_LOADERS: Record<SettingsSectionId, () => SectionModule> = {
  deps: () => import("./deps/DepsSection"),
  providers: () => import("./providers/ProvidersSection"),
  permissions: () => import("./permissions/PermissionsSection"),
  extensions: () => import("./agentEnv/ExtensionsSection"),
  mcp: () => import("./agentEnv/McpSection"),
  skills: () => import("./agentEnv/SkillsSection"),
  memory: () => import("./memory/MemorySection"),
  display: () => import("./display/DisplaySection"),
  storage: () => import("./storage/StorageSection"),
  personalization: () => import("./personal/PersonalizationSection"),
  usage: () => import("../usage/UsageSection"),
  pricing: () => import("../usage/PricingSection"),
  mobile: () => import("../account/MobileSection"),
  privacy: () => import("../account/PrivacySection"),
  about: () => import("../account/AboutSection"),
};

export const SECTION_COMPONENTS = Object.fromEntries(
  SETTINGS_SECTION_IDS.map((id) => [id, lazy(SECTION_LOADERS[id])]),
) as unknown as Record<SettingsSectionId, Component>;

const ALIASES: Readonly<Record<string, SettingsSectionId>> = { directConnect: "mobile" };

/** The section a route names; an unknown or absent one shows the providers. */
export function resolveSettingsSection(section: string | undefined): SettingsSectionId {
  if (!section) return "providers";
  if (Object.hasOwn(ALIASES, section)) return ALIASES[section];
  return (SETTINGS_SECTION_IDS as readonly string[]).includes(section) ? (section as SettingsSectionId) : "providers";
}
