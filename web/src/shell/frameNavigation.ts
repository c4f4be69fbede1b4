// Moving the window from outside the frame's components (stores, notifications): the mounted
// frame registers its navigation here; without a frame the page simply loads the location.

type Navigate = (to: string, options?: { replace?: boolean }) => void;

let current: Navigate | null = null;

export function registerFrameNavigation(navigate: Navigate): () => void {
  current = navigate;
  return () => {
    if (current === navigate) current = null;
  };
}

/** Goes to `to`, a path with or without the "/agent" base. */
export function navigateInFrame(to: string, options?: { replace?: boolean }): void {
  if (current) return current(to, options);
  window.location.assign(to.startsWith("/agent") ? to : `/agent${to}`);
}
