import { createSignal } from "solid-js";

// Whether the agent sidebar ("vask-agent-sidebar") is open. The title bar's toggle and the agent
// shell share it.
const [agentSidebarOpen, setAgentSidebarOpen] = createSignal(true);

export { agentSidebarOpen, setAgentSidebarOpen };

export function toggleAgentSidebar(): void {
  setAgentSidebarOpen((open) => !open);
}
