import { isRecord } from "../../shared/json";

export const PERMISSION_MODES = ["always-ask", "write", "yolo"] as const;
export type PermissionMode = (typeof PERMISSION_MODES)[number];

/** The engine runs anything it does not know as full auto, so the page shows it so too. */
export function permissionMode(stored: unknown): PermissionMode {
  return stored === "always-ask" || stored === "write" ? stored : "yolo";
}

export type HeadlessPolicy = "deny" | "allow-read";
export const headlessPolicy = (stored: unknown): HeadlessPolicy => (stored === "allow-read" ? "allow-read" : "deny");

export type RuleDecision = "allow" | "ask" | "deny";

export interface PermissionRule {
  tool: string;
  pathPattern?: string;
  cmdPattern?: string;
  decision: RuleDecision;
  source?: string;
}

const DECISIONS = new Set<unknown>(["allow", "ask", "deny"]);

/** The stored rules the table can show; anything else in the list is left alone but not shown. */
export function readRules(stored: unknown): PermissionRule[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (raw): raw is PermissionRule => isRecord(raw) && typeof raw.tool === "string" && DECISIONS.has(raw.decision),
  );
}

const FIELDS = ["tool", "pathPattern", "cmdPattern", "decision", "source"] as const;

export function sameRule(a: unknown, b: PermissionRule): boolean {
  return isRecord(a) && FIELDS.every((field) => a[field] === b[field]);
}

/**
 * The stored list without the first rule equal to `rule` by its fields. The list is the one read
 * just before writing, so rules added meanwhile (an approval card's "always allow") stay.
 */
export function withoutRule(stored: unknown, rule: PermissionRule): unknown[] {
  const list = Array.isArray(stored) ? stored : [];
  const index = list.findIndex((entry) => sameRule(entry, rule));
  return index < 0 ? list : [...list.slice(0, index), ...list.slice(index + 1)];
}

export const rulePattern = (rule: PermissionRule) => rule.pathPattern || rule.cmdPattern || "—";
