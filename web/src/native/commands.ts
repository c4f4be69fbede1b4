import type { PopoutEvent } from "../popout/popoutEvents";
import type { DesktopRuntimeInfo } from "./runtime";

// The shell's vocabulary as the interface sees it: the commands it may invoke, with what each takes
// and answers, and the events the shell emits. Native calls go only through this table, so a renamed
// command or event is changed in one place; a test on the shell's side reads these two objects and
// compares them with its own command rows and event names.

/** Every native command, by the name the rest of the code uses. */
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

/** Every event the shell itself emits to the interface. */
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
} as const;

export type DesktopEvent = (typeof DESKTOP_EVENTS)[keyof typeof DESKTOP_EVENTS];

/**
 * Events the interface listens for on the shell's bus that the shell of this system never emits
 * (shells that offer native views or notification clicks do); kept apart from the shell's own.
 */
export const LISTEN_ONLY_EVENTS = {
  /** {sessionId}: the user clicked a session's notification. */
  notificationClick: "notification-click",
  nativeView: "vask-native-view",
} as const;

/** Every event name the interface listens for or emits on the shell's bus. */
export type BusEvent = DesktopEvent | (typeof LISTEN_ONLY_EVENTS)[keyof typeof LISTEN_ONLY_EVENTS] | PopoutEvent;

// --- what the commands take and answer ---------------------------------------------------------
// Optional arguments may be left out or sent as null. Answers are what the shell sends; callers
// still check what they rely on, since the other side is another program.

/** A file dialog's filter: its label and the extensions it shows. */
export interface FsFilter {
  name: string;
  extensions: string[];
}

export interface FsReadResult {
  name: string;
  size: number;
  contentBase64: string;
}

export interface DesktopAuthDeepLinkEvent {
  url: string;
  state: string | null;
}

export interface DesktopUpdateInfo {
  version: string;
  currentVersion: string;
  body: string | null;
  date: string | null;
  target: string;
  downloadUrl: string;
}

export interface DesktopUpdateCheck {
  status: "available" | "none" | "disabled";
  currentVersion: string;
  update: DesktopUpdateInfo | null;
  message: string | null;
}

export interface DesktopServiceInfo {
  name: string;
  label: string;
  required: boolean;
  local: boolean;
  pid: number | null;
  status: string;
  lastMessage: string | null;
  lastError: string | null;
  exitCode: number | null;
  signal: number | null;
  updatedAt: number | null;
}

export interface DesktopEndpointInfo {
  name: string;
  label: string;
  url: string;
  checked: boolean;
  reachable: boolean;
}

export interface DesktopDiagnosticEvent {
  timestamp: number;
  service: string;
  level: "info" | "warn" | "error";
  message: string;
}

export interface DesktopDiagnostics {
  generatedAt: number;
  environment: string;
  daemonUrl: string;
  engineUrl: string;
  accountBaseUrl: string;
  vaskServerBaseUrl: string;
  marketplaceUrl: string;
  services: DesktopServiceInfo[];
  endpoints: DesktopEndpointInfo[];
  recentEvents: DesktopDiagnosticEvent[];
}

type Optional<T> = T | null | undefined;
interface Label {
  label: string;
}

/** What each command takes (undefined: it is sent without arguments) and answers. */
interface CommandTypes {
  desktop_notify: {
    args: {
      title: string;
      body: string;
      subtitle?: Optional<string>;
      sessionId?: Optional<string>;
      state?: Optional<string>;
      tag?: Optional<string>;
    };
    answer: null;
  };
  restart_daemon: { args: undefined; answer: null };
  desktop_open_url: { args: { url: string }; answer: null };
  desktop_copy_text: { args: { text: string }; answer: null };
  desktop_dock_popout: { args: Label; answer: null };
  desktop_move_popout: { args: Label & { x: number; y: number }; answer: null };
  desktop_grab_popout: { args: Label; answer: null };
  desktop_list_popouts: { args: undefined; answer: string[] };
  desktop_runtime_info: { args: undefined; answer: DesktopRuntimeInfo };
  desktop_focus_main_window: { args: undefined; answer: null };
  desktop_daemon_local_token: { args: undefined; answer: string | null };
  get_pending_deep_link: { args: undefined; answer: string | null };
  get_pending_auth_deep_link: { args: undefined; answer: DesktopAuthDeepLinkEvent | null };
  desktop_fs_dialog: {
    args: {
      mode: "pick-file" | "save-file" | "pick-folder";
      title?: Optional<string>;
      defaultPath?: Optional<string>;
      filters?: Optional<FsFilter[]>;
    };
    answer: string | null;
  };
  desktop_popout_tab: {
    args: Label & { route: string; x: number; y: number; width: number; height: number };
    answer: null;
  };
  /** The shell reads only `operation`; the other keys travel for shells that offer native views. */
  desktop_native_view: {
    args: { operation: string; client?: unknown; appId?: unknown; partition?: unknown; data?: unknown };
    answer: unknown;
  };
  desktop_diagnostics: { args: undefined; answer: DesktopDiagnostics };
  desktop_fs_read_file: { args: { path: string }; answer: FsReadResult };
  desktop_check_update: { args: undefined; answer: DesktopUpdateCheck };
  /** Answers the number of bytes written. */
  desktop_fs_write_file: { args: { path: string; contentBase64: string }; answer: number };
  desktop_cancel_update: { args: undefined; answer: null };
  desktop_install_update: { args: undefined; answer: null };
  desktop_read_prompt_config: { args: { name: string }; answer: string | null };
  desktop_write_prompt_config: { args: { name: string; contents: string }; answer: null };
  desktop_pick_workspace_folder: { args: { current?: Optional<string> }; answer: string | null };
}

// Indexed by the table's names, so a command without its types does not compile.
type DesktopCommandTypes = { [C in DesktopCommand]: CommandTypes[C] };

export type DesktopCommandArgs<C extends DesktopCommand> = DesktopCommandTypes[C]["args"];
export type DesktopCommandAnswer<C extends DesktopCommand> = DesktopCommandTypes[C]["answer"];
