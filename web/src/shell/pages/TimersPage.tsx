// Loaded on demand as its own chunk; the timers area owns the page.
export { default } from "../../timers/page/TimersRoute";
