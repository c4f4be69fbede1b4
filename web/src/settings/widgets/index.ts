// The pieces every settings section is built from.
import "./widgets.css";

export { SettingsSection, SettingsCard, SettingsRow, SettingsLoading, SettingsError, Spinner } from "./layout";
export { SettingsSwitch, SettingsSegmented, SettingsTag, StatusDot, SmallButton, SettingsTextInput } from "./controls";
export type { SegmentOption } from "./controls";
export { SettingsDropdown, dropdownLabel } from "./SettingsDropdown";
export type { DropdownOption } from "./SettingsDropdown";
export { OpenFolderButton } from "./OpenFolderButton";
