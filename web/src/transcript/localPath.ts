// Local paths as the transcript compares them: an image link in a reply and the path of an image the
// session holds name the same file when their normal forms are equal.

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const isAbsolute = (p: string) => p.startsWith("/") || /^[A-Za-z]:\//.test(p) || p.startsWith("//");

/** The normal form of a local path: decoded, "/"-separated, "." and ".." resolved, drive upper-cased. */
export function normalizeLocalPath(raw: string, workspace?: string): string {
  let p = decode(raw.trim())
    .replace(/^file:\/\//i, "")
    .replace(/\\/g, "/");
  // "file:///C:/x" leaves "/C:/x".
  if (/^\/[A-Za-z]:\//.test(p)) p = p.slice(1);
  if (!isAbsolute(p) && !p.startsWith("~/") && workspace)
    p = `${workspace.replace(/\\/g, "/").replace(/\/+$/, "")}/${p}`;
  const unc = p.startsWith("//");
  const drive = /^([A-Za-z]):\//.exec(p);
  const root = unc ? "//" : drive ? `${drive[1].toUpperCase()}:/` : p.startsWith("/") ? "/" : "";
  const rest = p.slice(unc ? 2 : drive ? 3 : root.length);
  const out: string[] = [];
  for (const segment of rest.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (out.length && out[out.length - 1] !== "..") out.pop();
      else if (!root) out.push("..");
      continue;
    }
    out.push(segment);
  }
  return root + out.join("/");
}
