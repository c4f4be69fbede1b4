// Loaded on demand: the messages area's page.
export { default } from "../../messages/MessagesPage";
