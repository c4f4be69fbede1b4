import type { JSX } from "solid-js";
import type { SessionStore } from "../sessions/sessionStore";
import { GroupRow } from "./GroupRow";
import { ImageStrip } from "./images/ImageStrip";
import { MarkerRow } from "./MarkerRows";
import { AssistantTextRow, BranchSummaryRow, PartRow, SystemRow, ThinkingRow, UserRow } from "./MessageRows";
import type { Row } from "./rowTypes";
import { SubagentList } from "./subagents/SubagentList";
import { BusyRow, PendingZone } from "./TailRows";
import { ToolCard } from "./ToolCard";

/** One row of the transcript, drawn by its type. */
export function RowView(props: { row: Row; store: SessionStore }): JSX.Element {
  const render = (row: Row) => <RowView row={row} store={props.store} />;
  const row = props.row;
  const store = props.store;
  switch (row.type) {
    case "user":
      return <UserRow store={store} messageId={row.messageId} />;
    case "system":
      return <SystemRow store={store} messageId={row.messageId} />;
    case "branch-summary":
      return <BranchSummaryRow store={store} messageId={row.messageId} />;
    case "assistant-text":
      return <AssistantTextRow store={store} messageId={row.messageId} partId={row.partId} />;
    case "thinking":
      return <ThinkingRow store={store} messageId={row.messageId} partId={row.partId} />;
    case "redacted":
    case "image":
    case "compaction-part":
    case "command-part":
    case "fallback":
      return <PartRow store={store} messageId={row.messageId} partId={row.partId} type={row.type} />;
    case "tool":
      return <ToolCard store={store} toolCallId={row.toolCallId} todo={row.todo} />;
    case "image-group": {
      const images = () => row.toolCallIds.flatMap((id) => store.useTool(id)()?.images ?? []);
      return (
        <div class="vask-image-group">
          <div class="vask-image-group-title">已查看 {images().length} 张图像</div>
          <ImageStrip images={images()} store={store} countKey={row.id} />
        </div>
      );
    }
    case "subagents":
      return <SubagentList store={store} toolCallId={row.toolCallId} />;
    case "marker-question-group":
      return (
        <div class="vask-marker-question-group">
          {row.markerIds.map((id) => (
            <MarkerRow store={store} markerId={id} type="marker-question" />
          ))}
        </div>
      );
    case "group":
      return <GroupRow store={store} row={row} renderRow={render} />;
    case "pending-zone":
      return <PendingZone store={store} />;
    case "busy":
      return <BusyRow store={store} />;
    case "tail-spacer":
      return <div class="vask-tail-spacer" />;
    default:
      return <MarkerRow store={store} markerId={row.markerId} type={row.type} />;
  }
}
