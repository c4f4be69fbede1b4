import type { TimersPage } from "./timersStore";

// The window as the scheduler sees it: a tick when the user comes back to it.
export const documentTimersPage: TimersPage = {
  visible: () => document.visibilityState === "visible",
  onVisible(listener) {
    const onChange = () => {
      if (document.visibilityState === "visible") listener();
    };
    document.addEventListener("visibilitychange", onChange);
    return () => document.removeEventListener("visibilitychange", onChange);
  },
  onFocus(listener) {
    window.addEventListener("focus", listener);
    return () => window.removeEventListener("focus", listener);
  },
};
