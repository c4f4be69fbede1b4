// Loaded on demand as its own chunk; the account area owns the page.
export { default } from "../../account/ProfilePage";
