import { batch, createSignal } from "solid-js";
import { isRecord } from "../shared/json";

// Who is signed in, as far as the cloud is concerned: derived from the access token's payload so the
// engine client, the event streams and the friend features agree on one identity.

export type CloudIdentityListener = (key: string | null, generation: number) => void;

const SUB_PATTERN = /^[1-9]\d{0,18}$/;

export interface CloudIdentity {
  key: string;
  sub: string;
}

function decodePayload(token: string): unknown {
  const part = token.split(".")[1];
  if (!part) return undefined;
  try {
    const base64 = part.replace(/-/g, "+").replace(/_/g, "/");
    const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return undefined;
  }
}

function subText(value: unknown): string | undefined {
  let text: string | undefined;
  if (typeof value === "string") text = value;
  else if (typeof value === "number" && Number.isSafeInteger(value)) text = String(value);
  return text !== undefined && SUB_PATTERN.test(text) ? text : undefined;
}

/** The identity an access token names, or null when it names none (no token, no valid `sub`). */
export function identityFromToken(token: string | null | undefined): CloudIdentity | null {
  if (!token) return null;
  const payload = decodePayload(token);
  if (!isRecord(payload)) return null;
  const claims = payload;
  const sub = subText(claims.sub);
  if (!sub) return null;
  const iss = typeof claims.iss === "string" ? claims.iss : "";
  const device = typeof claims.device_id === "string" ? claims.device_id : "";
  return { key: JSON.stringify([iss, sub, device]), sub };
}

const [key, setKey] = createSignal<string | null>(null);
let currentSub: string | null = null;
let generation = 0;
const listeners = new Set<CloudIdentityListener>();

/** Reactive: the identity key of the current access token, or null. */
export const cloudIdentityKey = key;

export function cloudIdentityGeneration(): number {
  return generation;
}

/** The numeric user id of the signed-in account, or null. */
export function friendOwnerId(): string | null {
  return currentSub;
}

export function onCloudIdentityChange(listener: CloudIdentityListener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/**
 * Called by the access-token store on every session change. A refresh that keeps the identity changes
 * nothing; a different identity, or a cleared token (a sign-out), starts a new generation.
 */
export function updateCloudIdentity(token: string | null): void {
  const identity = identityFromToken(token);
  const nextKey = identity?.key ?? null;
  if (token !== null && nextKey === key()) return;
  batch(() => {
    generation += 1;
    currentSub = identity?.sub ?? null;
    setKey(nextKey);
    for (const listener of [...listeners]) {
      try {
        listener(nextKey, generation);
      } catch (error) {
        console.error("[auth] identity listener failed", error);
      }
    }
  });
}
