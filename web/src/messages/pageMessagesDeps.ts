import { humanCheck } from "../friends/humanCheck";
import { copyText, openExternal } from "../native/operations";
import { cloudOperations } from "../services/cloud/operations";
import { callSysapp } from "../services/daemon/sysapp";
import { getPlugin, showPluginInForeground } from "../services/daemon/extensions";
import { friendClient, pageFriendOwner } from "../services/friends/pageFriendClient";
import { systemClock } from "../shared/clock";
import type { MessagesDeps } from "./messagesDeps";

/** The messages page of this window: the signed-in account's services. */
export function pageMessagesDeps(): MessagesDeps {
  return {
    friends: {
      command: (operation, params) => friendClient.command(operation, params),
      manual: (path, body) => friendClient.manual(path, body) as Promise<any>,
      owner: pageFriendOwner,
    },
    cloud: cloudOperations,
    apps: {
      installedApp: getPlugin,
      foreground: showPluginInForeground,
      dispatchIntent: async (intent) => (await callSysapp("dispatchIntent", intent)).ok,
    },
    clock: systemClock,
    // The system opener in the shell; a browser tab elsewhere.
    openUrl: async (url) => {
      if ((await openExternal(url)) === "failed") throw new Error("nothing opened");
    },
    copyText: async (text) => {
      if (!(await copyText(text))) throw new Error("not copied");
    },
    humanCheck: (purpose, target) => humanCheck(purpose, target),
    hidden: () => document.visibilityState === "hidden",
  };
}
