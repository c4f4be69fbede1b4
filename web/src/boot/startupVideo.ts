import { readText, writeText } from "../native/storage";

export const STARTUP_SPLASH_SEEN_KEY = "vask:startup-splash-seen";
export const LAST_STARTUP_VIDEO_KEY = "vask:last-startup-video";
export const STARTUP_VIDEOS = Array.from({ length: 7 }, (_, i) => `/startup/startup-${i + 1}.mp4`);
export const SPLASH_LIMIT_MS = 10_000;
export const SPLASH_EXIT_MS = 650;
export const VOLUME_FADE_S = 1.4;

declare global {
  interface Window {
    __VASK_STARTUP_VIDEO_SKIPPED__?: boolean;
    __VASK_STARTUP_VIDEO_SRC__?: string;
    __VASK_STARTUP_VIDEO_PROMISE__?: Promise<void>;
  }
}

function randomIndex(count: number): number {
  const crypto = globalThis.crypto;
  if (crypto?.getRandomValues) return crypto.getRandomValues(new Uint32Array(1))[0] % count;
  return Math.floor(Math.random() * count);
}

/** Any clip but the one shown last time, remembered for next time. */
export function chooseStartupVideo(random: (count: number) => number = randomIndex): string {
  const last = readText(LAST_STARTUP_VIDEO_KEY) ?? "";
  let candidates = STARTUP_VIDEOS.filter((video) => video !== last);
  if (candidates.length === 0) candidates = STARTUP_VIDEOS;
  const chosen = candidates[random(candidates.length)] ?? STARTUP_VIDEOS[0];
  writeText(LAST_STARTUP_VIDEO_KEY, chosen);
  return chosen;
}

/** Full volume until the last 1.4 s, then a linear fade to silence. */
export function splashVolume(duration: number, currentTime: number): number {
  const remaining = duration - currentTime;
  if (remaining > VOLUME_FADE_S) return 1;
  return Math.min(1, Math.max(0, remaining / VOLUME_FADE_S));
}

export function splashAlreadySeen(): boolean {
  return readText(STARTUP_SPLASH_SEEN_KEY) === "1";
}

export function markSplashSeen(): void {
  writeText(STARTUP_SPLASH_SEEN_KEY, "1");
}

/**
 * The clip as an object URL. WebKitGTK's media pipeline cannot read the app's own URL scheme, so
 * the (small) clip is fetched whole and played from memory.
 */
export async function loadStartupClip(src: string): Promise<string> {
  const response = await fetch(src);
  if (!response.ok) throw new Error(`startup clip: HTTP ${response.status}`);
  const blob = await response.blob();
  return URL.createObjectURL(blob.type ? blob : new Blob([blob], { type: "video/mp4" }));
}
