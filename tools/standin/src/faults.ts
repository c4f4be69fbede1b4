// Switchable faults: a test (or a developer poking at the interface) makes a route fail, stall or
// answer something else without restarting the stand-in.

export interface Fault {
  /** HTTP method to match; any when absent. */
  method?: string;
  /** Exact path, or a prefix when it ends with "*". */
  path: string;
  /** Answer with this status (and `body`) instead of the route. */
  status?: number;
  body?: unknown;
  /** Response headers added to the answer, e.g. {"Retry-After": "120"} on a 429. */
  headers?: Record<string, string>;
  /** Hold the answer back this long; the route runs first, so the answer shows the state of when it was asked. */
  delayMs?: number;
  /**
   * Hold the answer back until the gate of this name is released (`release`, or POST
   * /__standin/faults/release {gate}); the route runs first, as with `delayMs`. For a test that must
   * do something while an answer is on its way, whatever the machine's speed.
   */
  gate?: string;
  /** Never answer. */
  hang?: boolean;
  /** Drop the connection without an answer. */
  reset?: boolean;
  /** Apply to this many requests, then lift itself; forever when absent. */
  times?: number;
  /**
   * Only requests whose JSON body holds these top-level fields with these values, e.g.
   * {"operation": "send"} for one command of a route that carries many.
   */
  when?: Record<string, unknown>;
}

export function parseFaults(value: unknown): Fault[] {
  const list = Array.isArray(value) ? value : [value];
  return list.map((item) => {
    if (!item || typeof item !== "object" || typeof (item as Fault).path !== "string")
      throw new Error("a fault needs at least a path");
    const headers = (item as Fault).headers;
    const when = (item as Fault).when;
    if (when !== undefined && (typeof when !== "object" || when === null || Array.isArray(when)))
      throw new Error("a fault's when maps body fields to values");
    if (
      headers !== undefined &&
      (typeof headers !== "object" || !Object.values(headers).every((v) => typeof v === "string"))
    )
      throw new Error("a fault's headers map names to texts");
    return { ...(item as Fault) };
  });
}

export class FaultTable {
  private faults: Fault[] = [];
  private gates = new Map<string, { opened: Promise<void>; open: () => void }>();

  /** Resolves once the gate `name` is released (at once if it already was). */
  gate(name: string): Promise<void> {
    return this.gateFor(name).opened;
  }

  release(name: string): void {
    this.gateFor(name).open();
  }

  private gateFor(name: string) {
    let gate = this.gates.get(name);
    if (!gate) {
      let open!: () => void;
      const opened = new Promise<void>((resolve) => (open = resolve));
      gate = { opened, open };
      this.gates.set(name, gate);
    }
    return gate;
  }

  set(faults: Fault[]): void {
    this.clear();
    this.faults = faults;
  }

  add(faults: Fault[]): void {
    this.faults.push(...faults);
  }

  /** Removes every fault; held answers go out, and gates start closed again. */
  clear(): void {
    this.faults = [];
    for (const gate of this.gates.values()) gate.open();
    this.gates.clear();
  }

  list(): Fault[] {
    return this.faults.map((f) => ({ ...f }));
  }

  /** The first fault matching the request, counted as used. */
  take(method: string, path: string, body?: unknown): Fault | undefined {
    const index = this.faults.findIndex((f) => matches(f, method, path, body));
    if (index < 0) return undefined;
    const fault = this.faults[index];
    if (fault.times !== undefined) {
      fault.times -= 1;
      if (fault.times <= 0) this.faults.splice(index, 1);
    }
    return fault;
  }
}

function matches(fault: Fault, method: string, path: string, body: unknown): boolean {
  if (fault.method && fault.method.toUpperCase() !== method) return false;
  if (fault.when) {
    if (typeof body !== "object" || body === null) return false;
    const fields = body as Record<string, unknown>;
    for (const [key, value] of Object.entries(fault.when))
      if (JSON.stringify(fields[key]) !== JSON.stringify(value)) return false;
  }
  if (fault.path.endsWith("*")) return path.startsWith(fault.path.slice(0, -1));
  return fault.path === path;
}
