import type { Service } from "../service.js";
import type { FriendDesktop } from "./daemonFriends.js";

// The signed-in account's own devices as the reception lists them, for mentioning one of them:
// every device the account registered and has not revoked, this desktop's marked local.

export function registerFriendReceptionDevices(service: Service, desktop: FriendDesktop) {
  service.route("GET", "/frends/reception/devices", (req) =>
    desktop.answer(() => {
      const me = desktop.owner(req);
      return {
        items: desktop.world.data.devices
          .filter((d) => d.accountId === me && d.revokedAt === null)
          .map((d) => ({ deviceId: d.deviceId, name: d.name, local: d.deviceId === desktop.deviceId() })),
      };
    }),
  );
}
