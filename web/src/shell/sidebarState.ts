import { type Accessor, createSignal } from "solid-js";

// The window chrome's menu button works the frame's sidebar. The frame owns how the sidebar is
// shown (docked, floating or drawer) and connects itself here while it is mounted, so the button
// follows what is on screen and does nothing while no frame is there.

export interface SidebarControl {
  /** Whether the sidebar is on screen now. */
  shown: Accessor<boolean>;
  toggle(): void;
  /** Shows it however the window shows it now. */
  open(): void;
}

const [control, setControl] = createSignal<SidebarControl | null>(null);

export const sidebarControl = control;

/** The frame connects its sidebar; the returned function disconnects it (if still connected). */
export function connectSidebarControl(next: SidebarControl): () => void {
  setControl(() => next);
  return () => {
    if (control() === next) setControl(null);
  };
}

export const sidebarShown = (): boolean => control()?.shown() ?? false;
