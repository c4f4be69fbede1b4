// Which device names are shown as they are. A daemon that was never renamed reports its host name,
// which is often an address or a machine id: showing those would leak them to friends and tell the
// user nothing, so such names read as the plain word "device" and cannot be chosen on renaming.

const MAX_CODE_POINTS = 64;
const INVISIBLE = /[\p{Cc}\p{Cf}]/u;
const HEX_ID = /^[0-9a-fA-F]{32,64}$/;
const IPV4_GROUP = /(?<![0-9])[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}(?![0-9])/;
const IPV6_LITERAL = /^([0-9a-fA-F:]+)(%[^\]%]+)?$/;

function isIpv6Like(name: string): boolean {
  const bare = name.startsWith("[") && name.endsWith("]") ? name.slice(1, -1) : name;
  const match = IPV6_LITERAL.exec(bare);
  return !!match && match[1].split(":").length >= 3;
}

/** True when `name` (already trimmed) may be shown and chosen as the name of device `deviceId`. */
export function isPresentableDeviceName(name: string, deviceId: string): boolean {
  return (
    name !== "" &&
    [...name].length <= MAX_CODE_POINTS &&
    !INVISIBLE.test(name) &&
    name !== deviceId &&
    !HEX_ID.test(name) &&
    !IPV4_GROUP.test(name) &&
    !isIpv6Like(name)
  );
}

/** The trimmed name, or null when the generic device text has to stand in for it. */
export function deviceDisplayName(name: unknown, deviceId: string): string | null {
  const trimmed = typeof name === "string" ? name.trim() : "";
  return isPresentableDeviceName(trimmed, deviceId) ? trimmed : null;
}
