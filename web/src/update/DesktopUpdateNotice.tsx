import { Show, onCleanup } from "solid-js";
import { UpdateNotice, type UpdateNoticeAction } from "../ui/UpdateNotice";
import { useDesktopUpdate } from "./desktopUpdateStore";

/** The desktop update notice: mounted once, in the main window; it also runs the check schedule. */
export function DesktopUpdateNotice() {
  const store = useDesktopUpdate();
  onCleanup(store.mount());

  const actions = (): UpdateNoticeAction[] => {
    const n = store.notice();
    if (!n) return [];
    const list: UpdateNoticeAction[] = [];
    if (n.primaryLabel)
      list.push({
        label: n.primaryLabel,
        kind: "primary",
        disabled: store.busy() && n.primaryLabel !== "重试",
        onClick: store.primary,
      });
    if (n.secondaryLabel) list.push({ label: n.secondaryLabel, onClick: () => void store.secondary() });
    if (n.skipLabel) list.push({ label: n.skipLabel, kind: "link", onClick: store.skip });
    return list;
  };

  return (
    <Show when={store.notice()}>
      {(n) => (
        <UpdateNotice
          tone={n().tone}
          title={n().title}
          message={n().message}
          details={n().details ?? undefined}
          progress={store.progressBar() ?? undefined}
          actions={actions()}
        />
      )}
    </Show>
  );
}
