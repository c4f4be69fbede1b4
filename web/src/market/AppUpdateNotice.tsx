import { Show } from "solid-js";
import { t } from "../i18n";
import { useExtensionEvents } from "../services/daemon/extensionEvents";
import { UpdateNotice, type UpdateNoticeAction } from "../ui/UpdateNotice";
import { useAppUpdateNotice } from "./appUpdateNoticeStore";

/** The mini-app update notice of the main window. */
export function AppUpdateNotice() {
  const store = useAppUpdateNotice();
  const changes = useExtensionEvents().changeCounter();
  store.mount(changes);

  const actions = (): UpdateNoticeAction[] => {
    const notice = store.notice();
    if (!notice) return [];
    const list: UpdateNoticeAction[] = [];
    if (notice.primary) {
      const busy = !!notice.updateId && store.busy();
      list.push({
        label: busy ? "更新中..." : notice.primary,
        disabled: busy,
        kind: "primary",
        onClick: () => void store.primary(),
      });
    }
    list.push({ label: notice.secondary, onClick: store.secondary });
    if (notice.skip) list.push({ label: notice.skip, onClick: store.skip });
    if (notice.dismissForever)
      list.push({ label: t("marketplace.updateNotice.dismissForever"), onClick: store.dismissForever, kind: "link" });
    return list;
  };

  return (
    <Show when={store.notice()}>
      {(notice) => (
        <UpdateNotice
          tone={notice().tone}
          title={notice().title}
          message={notice().message}
          details={notice().details}
          actions={actions()}
        />
      )}
    </Show>
  );
}
