import { isRecord } from "./json";

// The version-control systems the engine finds in a workspace (GET /agent/workspace and
// /agent/workspace/vcs both answer a `vcs` list), as the home and the session dock show them.

export interface VcsChip {
  type: string;
  repoName: string;
  repoRoot: string;
  branch: string;
}

/** The version-control systems the engine found in the workspace, as the home's chips show them. */
export function decodeVcs(answer: unknown): VcsChip[] {
  const list = isRecord(answer) && Array.isArray(answer.vcs) ? answer.vcs : [];
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return list.flatMap((raw) =>
    isRecord(raw) && text(raw.type)
      ? [{ type: text(raw.type), repoName: text(raw.repoName), repoRoot: text(raw.repoRoot), branch: text(raw.branch) }]
      : [],
  );
}

/** A chip's text: repository and branch for git, "p4:" and the branch for Perforce, else "svn". */
export function vcsChipText(vcs: VcsChip): string {
  if (vcs.type === "git") return [vcs.repoName, vcs.branch].filter(Boolean).join(" ");
  if (vcs.type === "p4") return `p4:${vcs.branch}`;
  return "svn";
}
