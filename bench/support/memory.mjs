// Memory of a program together with every process it started (web, network and GPU processes,
// their sandbox wrappers), from /proc/<pid>/smaps_rollup:
// - PSS: pages shared between the processes count once in the total; but a shared page is split
//   among every process on the machine that maps it, so the figure drops while other WebKit
//   programs run (a test suite beside the bench, say);
// - dirty PSS (Pss_Dirty): written pages (heaps, JIT code, buffers shared between the processes)
//   counted once; clean library pages are left out, so other programs shift it hardly at all.
//   Kernels before 6.0 lack the field; Private_Dirty stands in there.
import { readFileSync, readdirSync } from "node:fs";

function readStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = stat.lastIndexOf(")");
    const comm = stat.slice(stat.indexOf("(") + 1, close);
    const ppid = Number(stat.slice(close + 2).split(" ")[1]);
    return { pid, comm, ppid };
  } catch {
    return null; // ended while we looked
  }
}

// The process and its descendants, root first.
export function processTree(rootPid) {
  const children = new Map();
  let root = null;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(Number(entry));
    if (!stat) continue;
    if (stat.pid === rootPid) root = stat;
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(stat);
  }
  if (!root) return [];
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i].pid) ?? []));
  return tree;
}

function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? NaN);
    const pss = field("Pss");
    const dirty = /^Pss_Dirty:/m.test(text) ? field("Pss_Dirty") : field("Private_Dirty");
    return Number.isNaN(pss) || Number.isNaN(dirty) ? null : { pssKiB: pss, dirtyKiB: dirty };
  } catch {
    return null;
  }
}

// { pssKiB, dirtyKiB, processes: [{ pid, comm, pssKiB, dirtyKiB }] }; a process whose memory
// cannot be read is listed with null figures, so a short total never passes unnoticed.
export function treeMemory(rootPid) {
  const processes = processTree(rootPid).map(({ pid, comm }) => {
    const r = rollup(pid);
    return { pid, comm, pssKiB: r?.pssKiB ?? null, dirtyKiB: r?.dirtyKiB ?? null };
  });
  const sum = (key) => processes.reduce((total, p) => total + (p[key] ?? 0), 0);
  return { pssKiB: sum("pssKiB"), dirtyKiB: sum("dirtyKiB"), processes };
}
