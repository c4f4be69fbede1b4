// Every native command the interface may invoke, by the name the rest of the code uses. Native calls
// go only through this table, so a renamed command is changed in one place.
export const DESKTOP_COMMANDS = {
  desktopOpenUrl: "desktop_open_url",
  desktopNotify: "desktop_notify",
  desktopCopyText: "desktop_copy_text",
  desktopFocusMainWindow: "desktop_focus_main_window",
  desktopRuntimeInfo: "desktop_runtime_info",
  desktopDaemonLocalToken: "desktop_daemon_local_token",
  desktopReadPromptConfig: "desktop_read_prompt_config",
  desktopWritePromptConfig: "desktop_write_prompt_config",
  desktopPickWorkspaceFolder: "desktop_pick_workspace_folder",
  desktopFsDialog: "desktop_fs_dialog",
  desktopFsReadFile: "desktop_fs_read_file",
  desktopFsWriteFile: "desktop_fs_write_file",
  desktopNativeView: "desktop_native_view",
  desktopDiagnostics: "desktop_diagnostics",
  desktopCheckUpdate: "desktop_check_update",
  desktopInstallUpdate: "desktop_install_update",
  desktopCancelUpdate: "desktop_cancel_update",
  restartDaemon: "restart_daemon",
  getPendingAuthDeepLink: "get_pending_auth_deep_link",
  getPendingDeepLink: "get_pending_deep_link",
  desktopPopoutTab: "desktop_popout_tab",
  desktopDockPopout: "desktop_dock_popout",
  desktopListPopouts: "desktop_list_popouts",
  desktopMovePopout: "desktop_move_popout",
  desktopGrabPopout: "desktop_grab_popout",
} as const;

export type DesktopCommandKey = keyof typeof DESKTOP_COMMANDS;
export type DesktopCommand = (typeof DESKTOP_COMMANDS)[DesktopCommandKey];

// Events the shell sends to the interface.
export const DESKTOP_EVENTS = {
  daemonReady: "vask://daemon-ready",
  daemonPortFallback: "vask://daemon-port-fallback",
  enginePortFallback: "vask://engine-port-fallback",
  daemonFatal: "vask://daemon-fatal",
  engineFatal: "vask://engine-fatal",
  desktopAuthCallback: "vask://desktop-auth-callback",
  desktopUpdate: "vask://desktop-update",
  desktopDeepLink: "vask://desktop-deep-link",
  popoutCloseWindow: "vask-popout:close-window",
  notificationClick: "notification-click",
  nativeView: "vask-native-view",
} as const;
