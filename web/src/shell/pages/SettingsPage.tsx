// Loaded on demand as its own chunk; the settings area owns the page.
export { default } from "../../settings/SettingsPage";
