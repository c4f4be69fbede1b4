import { SessionsSidebar } from "./sidebar/SessionsSidebar";
import { SidebarPin } from "./SidebarPin";
import { useAgentFrame } from "./frameContext";

/** The sessions sidebar inside the frame's sidebar, with the frame's docking pin under its list. */
export function FrameSidebarContent(props: { frame: () => HTMLElement | undefined }) {
  const frame = useAgentFrame();
  return (
    <SessionsSidebar
      navigate={(path) => frame.navigate(path)}
      footer={<SidebarPin controller={frame.sidebar} frame={props.frame} />}
    />
  );
}
