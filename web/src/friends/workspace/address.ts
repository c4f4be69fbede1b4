// Conversation addresses: "person:" account, or "device:" counterpart ":" device owner ":" device.

export interface ParsedAddress {
  kind: "person" | "device";
  /** The first account of the address: the person, or the counterpart of a device conversation. */
  peer: string;
  owner?: string;
  deviceId?: string;
}

export function parseAddress(address: string | null): ParsedAddress | null {
  if (!address) return null;
  if (address.startsWith("person:")) return { kind: "person", peer: address.slice("person:".length) };
  const parts = address.split(":");
  if (parts.length !== 4 || parts[0] !== "device") return null;
  return { kind: "device", peer: parts[1], owner: parts[2], deviceId: parts[3] };
}

/** A device target: the device owner's account, "/" and the device id. */
export function deviceTarget(address: string | null): string | null {
  const parsed = parseAddress(address);
  return parsed?.kind === "device" ? `${parsed.owner}/${parsed.deviceId}` : null;
}

/** The recipient of a send: the person, or the device's owner "/" device id. */
export function recipientOf(address: string): string | null {
  const parsed = parseAddress(address);
  if (!parsed) return null;
  return parsed.kind === "person" ? parsed.peer : `${parsed.owner}/${parsed.deviceId}`;
}

/**
 * Account ids run past 2^53, so they are compared as digit strings (no leading zeros): the longer
 * is the larger, and equal lengths compare character by character.
 */
export function compareAccountIds(a: string, b: string): number {
  if (a.length !== b.length) return a.length - b.length;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** A message's anchor key: its request, else its event, else its sequence number. */
export function anchorKey(message: { requestId?: string | null; eventId?: string | null; seq: number }): string {
  if (message.requestId) return `request:${message.requestId}`;
  if (message.eventId) return `event:${message.eventId}`;
  return `sequence:${message.seq}`;
}
