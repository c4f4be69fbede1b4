import { SessionsSidebar } from "./sidebar/SessionsSidebar";
import { SidebarPin } from "./SidebarPin";
import { useAgentFrame } from "./frameContext";
import { useDesktopUpdate } from "../update/desktopUpdateStore";

/** The sessions sidebar inside the frame's sidebar, with the frame's docking pin under its list. */
export function FrameSidebarContent(props: { frame: () => HTMLElement | undefined }) {
  const frame = useAgentFrame();
  const update = useDesktopUpdate();
  // The button offers the update the notice found, and steps aside while one is being installed.
  const offeredUpdate = () => {
    const offered = update.offeredUpdate();
    return offered && { version: offered.version, installing: update.installing() };
  };
  return (
    <SessionsSidebar
      navigate={(path) => frame.navigate(path)}
      offeredUpdate={offeredUpdate}
      footer={<SidebarPin controller={frame.sidebar} frame={props.frame} />}
    />
  );
}
