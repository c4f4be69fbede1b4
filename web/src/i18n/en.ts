// English texts: the same keys as zh.ts, with the same placeholders.
export const en: Record<string, string> = {
  "common.save": "Save",
  "common.cancel": "Cancel",
  "common.delete": "Delete",
  "common.add": "Add",
  "common.connect": "Connect",
  "common.disconnect": "Disconnect",
  "common.login": "Log in",
  "common.logout": "Log out",
  "common.openFolder": "Open folder",
  "common.refresh": "Refresh",
  "common.close": "Close",
  "common.copy": "Copy",
  "common.copyFailed": "Copy failed",
  "common.retry": "Retry",
  "common.confirm": "Confirm",
  "common.back": "Back",
  "settings.providers.respawnToast": "Provider configuration updated, reconnecting…",
  "nav.openMenu": "Open navigation",
  "nav.closeMenu": "Close navigation",
  "window.controls": "Window controls",
  "window.minimize": "Minimize",
  "window.maximize": "Maximize",
  "window.restore": "Restore",
  "window.close": "Close",
  "toolkit.more": "More ({count})",
  "auth.daemonError.refused":
    "Cannot connect to the local service ({url}: connection refused). Make sure the desktop app is running; if it just started, the daemon is still booting — it will resume automatically once ready.",
  "auth.daemonError.timeout":
    'The local daemon is not responding ({url}: request timed out). It may be stuck — use "Restart local service" below, or fully quit and reopen Vask.',
  "auth.daemonError.cors":
    "The local service at {url} responded but rejected this page. The port may be taken by another program — restart the desktop app, or check Settings → Diagnostics.",
  "auth.daemonError.token":
    "The local token does not match the daemon (401). This is usually leftover from an abnormal daemon exit — fully quit Vask (including the tray icon) and reopen it.",
  "auth.daemonFatal.title": "Local daemon self-healing failed",
  "auth.daemonFatal.body":
    'The daemon failed to come back after several automatic restarts. Use "Restart local service" below; if it still fails, fully quit and reopen Vask, and check Settings → Diagnostics for details.',
  "auth.engineFatal.title": "Local engine self-healing failed",
  "auth.engineFatal.body":
    'The engine failed to come back after several automatic restarts, or its port is occupied by another program. Use "Restart local service" below; if it still fails, fully quit and reopen Vask, and check Settings → Diagnostics for details.',
  "auth.daemonFallbackNotice":
    'The local service port was taken by "{occupant}"; it has automatically switched to backup port {port}. Everything keeps working.',
  "auth.engineFallbackNotice":
    'The local engine port was taken by "{occupant}"; it has automatically switched to backup port {port}. Everything keeps working.',
  "auth.daemonRecovered": "Local service restored",
  "home.cloudLogin.mismatch": "Cloud sign-in environment mismatch",
  "home.cloudLogin.expired": "Cloud sign-in expired",
  "home.cloudLogin.impact": "Your phone cannot connect to this computer right now",
  "home.cloudLogin.reauthenticate": "Sign in again",
  "session.syncing": "Syncing…",
  "session.reconnecting": "Connection lost, reconnecting…",
  "session.queue.lost": "{count} queued message(s) could not be delivered; you can send them again",
  "session.orphanUser.notice": "Your last message got no reply; you can send it again",
  "session.tool.failed": "Tool failed",
};
