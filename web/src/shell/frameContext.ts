import { createStoreContext } from "../shared/storeContext";
import type { SidebarController } from "./sidebarLayout";

/** What the frame offers the screens inside it. */
export interface AgentFrame {
  /** Goes to a location inside the "/agent" base, keeping the agent area under standalone pages. */
  navigate(to: string, options?: { replace?: boolean }): void;
  /** The new-session view (announced, after leaving a full-screen preview). */
  openHome(): void;
  sidebar: SidebarController;
  shortcutLabel(id: string): string;
}

export const [AgentFrameProvider, useAgentFrame] = createStoreContext<AgentFrame>("useAgentFrame");
