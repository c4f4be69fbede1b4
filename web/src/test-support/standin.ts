import { afterAll, beforeAll, beforeEach } from "vitest";
import type { DesktopRuntimeInfo } from "../native/runtime";
import type { Fault } from "../../../tools/standin/src/faults";
import { createAccount, createServer } from "../../../tools/standin/src/roles/cloud";
import { createDaemon } from "../../../tools/standin/src/roles/daemon";
import { createEngine } from "../../../tools/standin/src/roles/engine";

// The TypeScript stand-ins in this process, on a free loopback port: the clients' tests talk to
// them over real HTTP as the interface does, allowed from any origin.

const ROLES = {
  daemon: () => createDaemon({ VASK_DAEMON_ALLOWED_ORIGINS: "*" }),
  engine: () => createEngine({ VASK_ENGINE_CORS_ORIGINS: "*" }),
  account: () => createAccount({ VASK_STANDIN_ALLOWED_ORIGINS: "*" }),
  server: () => createServer({ VASK_STANDIN_ALLOWED_ORIGINS: "*" }),
};

export type StandinRole = keyof typeof ROLES;

export interface Standin<R extends StandinRole> {
  /** The base URL, once the suite has started. */
  readonly url: string;
  /** The role as its module made it: its service (with the request log) and its data. */
  readonly role: ReturnType<(typeof ROLES)[R]>;
  /** Replaces the faults for the rest of the current test. */
  setFaults(faults: Fault[]): void;
}

/**
 * One stand-in for the enclosing suite. Before each test its request log is emptied, its faults
 * are set back to `faults` and the engine's switches (pace, projection...) to how it started; its
 * data stays as the previous test left it. The engine's in-process controls are `role.sessions`
 * (scripts, holds, N-message sessions, waits for a hold or the end of a turn).
 */
export function useStandin<R extends StandinRole>(role: R, faults: Fault[] = []): Standin<R> {
  const made = ROLES[role]() as ReturnType<(typeof ROLES)[R]>;
  const { service } = made;
  let url = "";
  beforeAll(async () => {
    url = `http://127.0.0.1:${await service.listen(0)}`;
  });
  afterAll(() => service.close());
  beforeEach(() => {
    service.log.length = 0;
    service.faults.set(faults.map((fault) => ({ ...fault })));
    if ("sessions" in made) made.sessions.resetConfig();
  });
  return {
    get url() {
      return url;
    },
    role: made,
    setFaults: (next) => service.faults.set(next.map((fault) => ({ ...fault }))),
  };
}

/**
 * Signs in at the stand-in daemon at `daemonUrl` the way a browser approves its login page: as
 * `user`, or as the page's own account when none is given.
 */
export async function signInAtStandin(daemonUrl: string, user?: string): Promise<void> {
  const started = await fetch(`${daemonUrl}/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: "{}",
  });
  const { url } = (await started.json()) as { url: string };
  const approved = await fetch(user === undefined ? url : `${url}&user=${user}`);
  if (!approved.ok) throw new Error(`the stand-in's login page answered ${approved.status}`);
}

/**
 * The desktop's runtime information (the services' addresses) pointing at the suite's stand-ins
 * while the suite runs. Called after the `useStandin` calls it reads, so that they listen first.
 */
export function useDesktopInfo(info: () => DesktopRuntimeInfo): void {
  beforeAll(() => {
    window.__VASK_DESKTOP__ = info();
  });
  afterAll(() => {
    delete window.__VASK_DESKTOP__;
  });
}
