import { Show, createSignal } from "solid-js";
import { Portal } from "solid-js/web";
import { changeAppAccess, readAppAccess } from "../../services/daemon/appAccess";
import { AccessPanel } from "./AccessPanel";
import { createAccessPanelStore } from "./accessPanelStore";

// The access modal the app tab menu opens, mounted once on the agent screen.

const [request, setRequest] = createSignal<{ id: string; name: string; onChanged?: () => void }>();

export function openAccessDialog(id: string, name: string, onChanged?: () => void): void {
  setRequest({ id, name, onChanged });
}

export function AccessDialogHost() {
  const close = () => setRequest(undefined);
  return (
    <Show when={request()} keyed>
      {(open) => {
        const store = createAccessPanelStore({
          id: open.id,
          client: { readAppAccess, changeAppAccess },
          onChanged: () => open.onChanged?.(),
        });
        return (
          <Portal mount={document.body}>
            <div
              class="vask-dialog-overlay vask-app-access-overlay"
              onMouseDown={(e) => {
                if (e.target === e.currentTarget) close();
              }}
            >
              <div class="vask-dialog" role="dialog" aria-modal="true" aria-label={`应用权限管理 — ${open.name}`}>
                <h2 class="vask-dialog-title">🔒 应用权限管理 — {open.name}</h2>
                <button type="button" class="vask-dialog-close" aria-label="关闭" onClick={close}>
                  ×
                </button>
                <AccessPanel store={store} />
              </div>
            </div>
          </Portal>
        );
      }}
    </Show>
  );
}
