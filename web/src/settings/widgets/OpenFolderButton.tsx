import FolderOpen from "lucide-solid/icons/folder-open";
import { t } from "../../i18n";
import { showToast } from "../../ui/toast";
import { useSettingsPageServices } from "../settingsPageServices";

/** Opens a folder in the file manager; says so when this environment cannot. */
export function OpenFolderButton(props: { path: string; label?: string; class?: string }) {
  const services = useSettingsPageServices();
  const open = async () => {
    if (!(await services.openPath(props.path))) showToast(`${t("session.openDirFailed")}：${props.path}`, "warning");
  };
  return (
    <button
      type="button"
      class={`tond-settings-btn ${props.class ?? ""}`}
      title={props.path}
      onClick={() => void open()}
    >
      <FolderOpen size={12} aria-hidden="true" />
      <span>{props.label ?? t("common.openFolder")}</span>
    </button>
  );
}
