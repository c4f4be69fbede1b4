import { vi } from "vitest";

// `vi.waitFor` gives up after 1 s unless told otherwise. Its condition is what ends a wait; the limit
// only stops one that hangs, and on a loaded machine a stand-in's answer can take longer than 1 s.
const waitFor = vi.waitFor;
const waitUntil = vi.waitUntil;
const CONDITION_LIMIT_MS = 15_000;

const withLimit = <T extends { timeout?: number }>(options: number | T | undefined) =>
  typeof options === "number" ? options : { timeout: CONDITION_LIMIT_MS, ...options };

vi.waitFor = ((callback, options) => waitFor(callback, withLimit(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback, options) => waitUntil(callback, withLimit(options))) as typeof vi.waitUntil;
