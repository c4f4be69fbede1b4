import { keyDigest } from "./canonicalJson";
import { FriendProtocolError, exactRecord } from "./protocolError";
import { base64urlBytes, isIdentifier, isRealm } from "./scalars";

// A device's public key record, checked before a friend's card is handed to the daemon. The keys
// are decoded as curve points by a library rather than through a Web Crypto import, because some
// engines' raw import checks only the length and the page must refuse the same cards everywhere.

export interface DeviceCard {
  version: 1;
  realm: string;
  accountId: string;
  deviceId: string;
  keyId: string;
  signingKey: string;
  encryptionKey: string;
}

const CARD_FIELDS = ["version", "realm", "accountId", "deviceId", "keyId", "signingKey", "encryptionKey"] as const;

export async function verifyDeviceCard(value: unknown): Promise<DeviceCard> {
  const card = exactRecord(value, CARD_FIELDS);
  if (card.version !== 1) throw new FriendProtocolError("unsupported_version");
  if (!isRealm(card.realm)) throw new FriendProtocolError("invalid_realm");
  if (!isIdentifier(card.accountId) || !isIdentifier(card.deviceId))
    throw new FriendProtocolError("invalid_identifier");
  const signing = base64urlBytes(card.signingKey, 32);
  const encryption = base64urlBytes(card.encryptionKey, 65);
  const { version, realm, accountId, deviceId, signingKey, encryptionKey } = card;
  const expected = await keyDigest({ version, realm, accountId, deviceId, signingKey, encryptionKey });
  if (card.keyId !== expected) throw new FriendProtocolError("key_id_mismatch");
  if (encryption[0] !== 0x04) throw new FriendProtocolError("invalid_public_key");
  await checkKeys(signing, encryption);
  return { version: 1, realm, accountId, deviceId, keyId: expected, signingKey, encryptionKey } as DeviceCard;
}

async function checkKeys(signing: Uint8Array, encryption: Uint8Array): Promise<void> {
  const [{ ed25519 }, { p256 }, { DhkemP256HkdfSha256 }] = await Promise.all([
    import("@noble/curves/ed25519.js"),
    import("@noble/curves/nist.js"),
    import("@hpke/core"),
  ]);
  try {
    ed25519.Point.fromBytes(signing);
    p256.Point.fromBytes(encryption);
    // The key suite's own deserialiser: what the daemon will seal to must load there too.
    await new DhkemP256HkdfSha256().deserializePublicKey(encryption.slice().buffer);
  } catch {
    throw new FriendProtocolError("invalid_envelope");
  }
}
