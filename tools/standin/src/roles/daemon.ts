import { SseChannel } from "../sse.js";
import { HttpError, Service, originsFrom } from "../service.js";
import { dataDir } from "../persist.js";
import { registerDaemonAuth } from "./daemonAuth.js";
import { registerCloudAppConfig } from "./cloudAppConfig.js";
import { registerDaemonAppHost } from "./daemonAppHost.js";
import { registerDaemonAppLinks } from "./daemonAppLinks.js";
import { registerDaemonAppProviders } from "./daemonAppProviders.js";
import { registerDaemonExtensions } from "./daemonExtensions.js";
import { registerDaemonFriends } from "./daemonFriends.js";
import { registerDaemonSysapp } from "./daemonSysapp.js";
import { registerDaemonTimers } from "./daemonTimers.js";
import { registerDaemonModelSelection } from "./daemonModelSelection.js";
import { registerDaemonAppPane } from "./daemonAppPane.js";
import { registerDaemonStorage } from "./daemonStorage.js";
import { registerDaemonAppAccess } from "./daemonAppAccess.js";
import { FriendWorld } from "./friendWorld.js";
import { registerShareVerifyPage } from "./shareVerifyPage.js";
import { registerFriendReception } from "./friendReception.js";
import { registerFriendReceptionDevices } from "./friendReceptionDevices.js";
import { registerFriendChat } from "./friendChat.js";
import { registerFriendManual } from "./friendManual.js";

export const THEME_PREFERENCES = ["system", "light", "dark", "high-contrast", "eye-care"] as const;

export interface DaemonState {
  theme: string;
  startedAt: number;
}

/**
 * The local daemon: health, the theme shared between the shell's windows and other clients, the
 * extension event stream ("/ext/events") that carries notices and theme changes, and the friend
 * service. Daemons given one `friendWorld` are desktops of the same world (each its own sign-in).
 */
export function createDaemon(
  env: NodeJS.ProcessEnv = process.env,
  options: { friendWorld?: FriendWorld; desktopDir?: string } = {},
) {
  const service = new Service({ name: "daemon", allowedOrigins: originsFrom(env.VASK_DAEMON_ALLOWED_ORIGINS) });
  const state: DaemonState = { theme: "system", startedAt: Date.now() };
  const events = new SseChannel({ everyMs: 15_000, frame: () => ({ type: "ext.heartbeat", at: Date.now() }) });

  service
    .route("GET", "/health", () => ({
      status: 200,
      json: { ok: true, service: "vask-daemon", pid: process.pid, uptimeMs: Date.now() - state.startedAt },
    }))
    .route("GET", "/theme", () => ({ status: 200, json: { ok: true, theme: state.theme } }))
    .route("POST", "/theme", (req) => {
      const body = (req.body ?? {}) as { theme?: unknown; source?: unknown };
      if (typeof body.theme !== "string" || !(THEME_PREFERENCES as readonly string[]).includes(body.theme))
        throw new HttpError(400, "theme must be one of " + THEME_PREFERENCES.join(", "), "invalid_theme");
      state.theme = body.theme;
      const source = typeof body.source === "string" ? body.source : "unknown";
      events.send({ type: "theme.changed", theme: state.theme, source });
      return { status: 200, json: { ok: true, theme: state.theme } };
    })
    .stream("/ext/events", events);
  const auth = registerDaemonAuth(service, env, options.desktopDir);
  const sysapp = registerDaemonSysapp(service, env);
  const modelSelection = registerDaemonModelSelection(service, env);
  const extensions = registerDaemonExtensions(service, env, { events, auth });
  const installed = () => extensions.state.get().installed;
  registerDaemonAppHost(service, { apps: installed });
  const cloudApps = registerCloudAppConfig(service, env, { apps: installed });
  registerDaemonAppProviders(service, env, { apps: installed });
  const appLinks = registerDaemonAppLinks(service, env, {
    installed: (id) => installed().some((app) => app.manifest.id === id),
    events,
  });
  const world =
    options.friendWorld ?? new FriendWorld({ dir: dataDir(env), realm: env.VASK_STANDIN_FRIENDS_REALM || undefined });
  const friends = registerDaemonFriends(service, env, world, auth);
  const reception = registerFriendReception(service, friends);
  registerFriendReceptionDevices(service, friends);
  const friendChat = registerFriendChat(service, friends);
  const manual = registerFriendManual(service, friends);
  // One verification page serves device shares and manual grants: its token names either.
  registerShareVerifyPage(service, (token) => friendChat.confirm(token) || manual.confirmSecret(token));
  const timers = registerDaemonTimers(service, env);
  const appPane = registerDaemonAppPane(service, env, { auth });
  const storage = registerDaemonStorage(service, env);
  const appAccess = registerDaemonAppAccess(service, env, { auth, extensions });

  return {
    service,
    state,
    events,
    auth,
    sysapp,
    modelSelection,
    extensions,
    cloudApps,
    appLinks,
    friends,
    reception,
    timers,
    friendChat,
    appPane,
    manual,
    storage,
    appAccess,
  };
}
