// Where the window's two locations go. The browser location carries the standalone pages
// (settings, profile, …) drawn over the agent area; the agent area keeps its own location in
// memory so that the session underneath survives a visit to one of them.

const STANDALONE = /^\/(settings|profile|diagnostics|timers|apps|messages)(?:[/?#]|$)/;

/** The path inside the "/agent" base ("/agent" itself is "/"). */
export function stripAgentBase(location: string): string {
  if (location === "/agent") return "/";
  if (location.startsWith("/agent/") || location.startsWith("/agent?") || location.startsWith("/agent#")) {
    const rest = location.slice("/agent".length);
    return rest.startsWith("/") ? rest : `/${rest}`;
  }
  return location || "/";
}

export function isStandalone(location: string): boolean {
  return STANDALONE.test(stripAgentBase(location));
}

/** The agent area's first location: the browser's, unless that is a standalone page. */
export function initialAgentLocation(browser: string): string {
  const inner = stripAgentBase(browser);
  return isStandalone(inner) ? "/" : inner;
}

export const PENDING_SESSION_PATH = "/session/__pending__";

export interface LocationStep {
  /** Where the agent area goes, when it moves. */
  agent?: string;
  /** Where the browser goes, when it moves; replace says whether its entry is replaced. */
  browser?: { to: string; replace: boolean };
}

/** A navigation to `to` (a path inside the base) from the current browser location. */
export function navigationStep(browser: string, to: string): LocationStep {
  const from = stripAgentBase(browser);
  const target = stripAgentBase(to);
  if (isStandalone(target)) return { browser: { to: target, replace: isStandalone(from) } };
  return { agent: target, browser: { to: target, replace: false } };
}

/** The browser location after it moved on its own (back, forward, a link): what follows for both. */
export function afterBrowserMove(browser: string, agent: string): LocationStep {
  const inner = stripAgentBase(browser);
  if (isStandalone(inner)) return {};
  const path = inner.split(/[?#]/, 1)[0];
  if (path === PENDING_SESSION_PATH && agent.split(/[?#]/, 1)[0] !== PENDING_SESSION_PATH)
    return { browser: { to: agent, replace: true } };
  return inner === agent ? {} : { agent: inner };
}

/** The settings attribute is set while the browser path is under "/settings". */
export function isSettingsRoute(browser: string): boolean {
  return /^\/settings(?:[/?#]|$)/.test(stripAgentBase(browser));
}
