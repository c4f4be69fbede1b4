import fs from "node:fs";
import path from "node:path";

/**
 * A JSON value kept in memory and, when the stand-in has a data folder, in a file there, so a flow
 * that must survive a restart of the service (the user's settings, say) does.
 */
export class Persisted<T> {
  private value: T;

  /** `mode` sets the file's permissions, e.g. 0o600 for a file holding a session token. */
  constructor(
    private readonly file: string | undefined,
    initial: () => T,
    private readonly mode?: number,
  ) {
    this.value = initial();
    if (!file) return;
    try {
      this.value = JSON.parse(fs.readFileSync(file, "utf8")) as T;
    } catch {
      // absent or unreadable: start from the initial value
    }
  }

  get(): T {
    return this.value;
  }

  set(value: T): void {
    this.value = value;
    if (!this.file) return;
    fs.mkdirSync(path.dirname(this.file), { recursive: true });
    const tmp = `${this.file}.tmp-${process.pid}`;
    fs.writeFileSync(tmp, JSON.stringify(value, null, 2), this.mode === undefined ? undefined : { mode: this.mode });
    fs.renameSync(tmp, this.file);
  }
}

/** The stand-ins' data folder: VASK_STANDIN_DATA_DIR, else "standin" under the data root, else none. */
export function dataDir(env: NodeJS.ProcessEnv): string | undefined {
  if (env.VASK_STANDIN_DATA_DIR) return env.VASK_STANDIN_DATA_DIR;
  if (env.VASK_HOME) return path.join(env.VASK_HOME, "standin");
  return undefined;
}
