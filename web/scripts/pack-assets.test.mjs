// @vitest-environment node
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

const SCRIPT = fileURLToPath(new URL("./pack-assets.mjs", import.meta.url));

function pack(dist, out) {
  return execFileSync(process.execPath, [SCRIPT, dist, out], { encoding: "utf8" });
}

function put(root, rel, bytes) {
  const file = path.join(root, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
}

let tmp, dist, out;
// Random bytes stand in for a video: they must survive the media path byte for byte.
const FIXTURE = {
  "index.html": '<!doctype html><script type="module" src="/assets/index-abcd1234.js"></script>',
  "assets/index-abcd1234.js": `export const greeting = "héllo";\n${"console.log(greeting);\n".repeat(200)}`,
  "assets/index-abcd1234.css": "body { background: #050508 }",
  "selftest/nested/echo & <reply>.js": "export const reply = (d) => ({ echo: d });",
  "startup/startup-1.mp4": Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 251)),
};

beforeEach(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), "pack-assets-"));
  dist = path.join(tmp, "dist");
  out = path.join(tmp, "out");
  for (const [rel, bytes] of Object.entries(FIXTURE)) put(dist, rel, bytes);
});

afterEach(() => fs.rmSync(tmp, { recursive: true, force: true }));

describe("pack-assets", () => {
  it("writes one brotli stream per file, an XML that lists them, and the script hashes", () => {
    pack(dist, out);

    for (const [rel, bytes] of Object.entries(FIXTURE)) {
      const br = fs.readFileSync(path.join(out, `${rel}.br`));
      expect(zlib.brotliDecompressSync(br).equals(Buffer.from(bytes)), rel).toBe(true);
    }
    expect(fs.statSync(path.join(out, "assets/index-abcd1234.js.br")).size).toBeLessThan(
      Buffer.byteLength(FIXTURE["assets/index-abcd1234.js"]) / 4,
    );

    const xml = fs.readFileSync(path.join(out, "assets.gresource.xml"), "utf8");
    expect(xml).toContain('<gresource prefix="/vask-ui">');
    expect(xml).not.toMatch(/compressed=/);
    const aliases = [...xml.matchAll(/<file alias="([^"]*)">([^<]*)<\/file>/g)].map((m) => [m[1], m[2]]);
    const unescape = (s) => s.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
    expect(aliases.map(([a, f]) => [unescape(a), unescape(f)]).sort()).toEqual(
      Object.keys(FIXTURE)
        .sort()
        .map((rel) => [rel, `${rel}.br`]),
    );

    const sha = (s) => `'sha256-${createHash("sha256").update(s).digest("base64")}'`;
    const hashes = JSON.parse(fs.readFileSync(path.join(out, "script-hashes.json"), "utf8"));
    expect(hashes).toEqual(
      [sha(FIXTURE["assets/index-abcd1234.js"]), sha(FIXTURE["selftest/nested/echo & <reply>.js"])].sort(),
    );
  });

  it("leaves unchanged outputs alone, recompresses changed files and removes stale ones", () => {
    pack(dist, out);
    const snapshot = () =>
      Object.fromEntries(
        ["index.html.br", "assets/index-abcd1234.js.br", "assets.gresource.xml", "script-hashes.json"].map((f) => [
          f,
          fs.readFileSync(path.join(out, f)).toString("base64"),
        ]),
      );
    const first = snapshot();
    const jsMtime = fs.statSync(path.join(out, "assets/index-abcd1234.js.br")).mtimeMs;

    // A rebuild rewrites every dist file with the same bytes, and renames one.
    for (const [rel, bytes] of Object.entries(FIXTURE)) put(dist, rel, bytes);
    fs.renameSync(path.join(dist, "assets/index-abcd1234.css"), path.join(dist, "assets/index-ffff0000.css"));
    put(dist, "index.html", "<!doctype html><p>changed</p>");
    put(out, "leftover/old-11111111.js.br", "x");

    const report = pack(dist, out);
    expect(report).toMatch(/2 compressed/);
    expect(fs.statSync(path.join(out, "assets/index-abcd1234.js.br")).mtimeMs).toBe(jsMtime);
    const second = snapshot();
    expect(second["assets/index-abcd1234.js.br"]).toBe(first["assets/index-abcd1234.js.br"]);
    expect(second["script-hashes.json"]).toBe(first["script-hashes.json"]);
    expect(zlib.brotliDecompressSync(fs.readFileSync(path.join(out, "index.html.br"))).toString()).toBe(
      "<!doctype html><p>changed</p>",
    );
    expect(fs.existsSync(path.join(out, "assets/index-abcd1234.css.br"))).toBe(false);
    expect(fs.existsSync(path.join(out, "assets/index-ffff0000.css.br"))).toBe(true);
    expect(fs.existsSync(path.join(out, "leftover"))).toBe(false);
    expect(fs.readFileSync(path.join(out, "assets.gresource.xml"), "utf8")).toContain(
      'alias="assets/index-ffff0000.css"',
    );
  });

  it("gives the same bytes for the same input in a fresh folder", () => {
    pack(dist, out);
    const other = path.join(tmp, "other");
    pack(dist, other);
    for (const rel of [...Object.keys(FIXTURE).map((r) => `${r}.br`), "assets.gresource.xml", "script-hashes.json"]) {
      expect(fs.readFileSync(path.join(other, rel)).equals(fs.readFileSync(path.join(out, rel))), rel).toBe(true);
    }
  });

  it("fails with a message when the dist folder is missing", () => {
    expect(() => execFileSync(process.execPath, [SCRIPT, path.join(tmp, "nope"), out], { stdio: "pipe" })).toThrow(
      /not a directory/,
    );
  });
});
