// The maker's public sites: build settings, with the product's own addresses as the default.

const DEFAULT_RELEASE_SITE = "https://vask.example.com";
const DEFAULT_DOCS_SITE = "https://vask.example.com/docs";

const setting = (value: unknown, fallback: string): string =>
  typeof value === "string" && value.trim() ? value.trim().replace(/\/+$/, "") : fallback;

export function releaseSiteUrl(): string {
  return setting(import.meta.env.VITE_VASK_RELEASE_SITE_URL, DEFAULT_RELEASE_SITE);
}

export function docsSiteUrl(): string {
  return setting(import.meta.env.VITE_VASK_DOCS_URL, DEFAULT_DOCS_SITE);
}
