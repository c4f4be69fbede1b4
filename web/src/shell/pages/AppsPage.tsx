// Loaded on demand as its own chunk; the marketplace area owns the page.
export { default } from "../../market/apps/AppsPage";
