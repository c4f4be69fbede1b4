import fs from "node:fs";
import path from "node:path";
import { dataDir } from "../persist.js";

// The points a user has spent on tips, kept where both the daemon (which takes tips) and the account
// service (which reports the balance) see it. Under `make run` they are separate processes, so the
// ledger is a file in the shared data folder, read afresh on every use; without a data folder every
// service runs in one process and a map serves.

export const STARTING_BALANCE = 12_800;

interface Entry {
  /** The balance before tips, as the account service last reported it (recharges raise it). */
  gross?: number;
  spent: number;
}

const inProcess = new Map<string, Entry>();

function fileOf(env: NodeJS.ProcessEnv): string | undefined {
  const dir = dataDir(env);
  return dir && path.join(dir, "points-ledger.json");
}

function readAll(file: string): Record<string, Entry> {
  try {
    const value = JSON.parse(fs.readFileSync(file, "utf8")) as unknown;
    return value && typeof value === "object" ? (value as Record<string, Entry>) : {};
  } catch {
    return {};
  }
}

function update(env: NodeJS.ProcessEnv, userId: string, change: (entry: Entry) => Entry): Entry {
  const file = fileOf(env);
  if (!file) {
    const next = change(inProcess.get(userId) ?? { spent: 0 });
    inProcess.set(userId, next);
    return next;
  }
  const all = readAll(file);
  const next = change(all[userId] ?? { spent: 0 });
  all[userId] = next;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  fs.writeFileSync(tmp, JSON.stringify(all));
  fs.renameSync(tmp, file);
  return next;
}

function read(env: NodeJS.ProcessEnv, userId: string): Entry {
  const file = fileOf(env);
  return (file ? readAll(file)[userId] : inProcess.get(userId)) ?? { spent: 0 };
}

const balanceOf = (entry: Entry) => (entry.gross ?? STARTING_BALANCE) - entry.spent;

export const pointsLedger = {
  /** The account service's view: its own balance less what was spent, noting that balance for the daemon. */
  report(env: NodeJS.ProcessEnv, userId: string, gross: number): number {
    return balanceOf(update(env, userId, (entry) => ({ ...entry, gross })));
  },
  balance(env: NodeJS.ProcessEnv, userId: string): number {
    return balanceOf(read(env, userId));
  },
  /** Spends `amount` when the balance covers it; answers the balance after, or undefined when short. */
  spend(env: NodeJS.ProcessEnv, userId: string, amount: number): number | undefined {
    let after: number | undefined;
    update(env, userId, (entry) => {
      if (balanceOf(entry) < amount) return entry;
      const next = { ...entry, spent: entry.spent + amount };
      after = balanceOf(next);
      return next;
    });
    return after;
  },
};
