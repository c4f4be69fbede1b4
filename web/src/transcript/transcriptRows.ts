import { type Accessor, createMemo } from "solid-js";
import type { SessionStore } from "../sessions/sessionStore";
import { buildRows } from "./buildRows";
import { type Row, createRowCache } from "./rowTypes";

/**
 * The rows of a session store, rebuilt when anything they depend on changes, handing back the same
 * row objects where nothing changed so the list draws only what is new.
 */
export function transcriptRows(store: SessionStore): Accessor<Row[]> {
  const cache = createRowCache();
  return createMemo(() => {
    const zoneUsers = [...store.pendingZoneUsers(), ...store.heldZoneUsers()];
    return cache.settle(
      buildRows({
        sessionId: store.sessionId,
        timeline: store.timeline(),
        message: (id) => store.useMessage(id)(),
        tool: (id) => store.useTool(id)(),
        marker: (id) => store.useMarker(id)(),
        subagents: store.subagentList(),
        verbosity: store.verbosity(),
        groupOpen: store.groupOverride,
        expandAll: store.expandAllGroups(),
        zoneUsers,
        busy: store.busy(),
      }),
    );
  });
}
