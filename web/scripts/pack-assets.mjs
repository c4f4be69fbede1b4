#!/usr/bin/env node
// node scripts/pack-assets.mjs <distDir> <outDir>
//
// Turns the built web interface into the shell's embedded asset set: every file of distDir becomes
// <outDir>/<path>.br (one brotli stream), listed in <outDir>/assets.gresource.xml under the prefix
// /vask-ui with its original path as alias. The shell decompresses on request, so the GResource itself
// stores the payloads uncompressed. <outDir>/script-hashes.json holds the content-security-policy
// source expression of every script.
//
// Rebuilds only recompress files whose bytes changed (Vite rewrites every file, so mtimes say nothing),
// and leave unchanged outputs untouched so the resource compiler sees stable inputs.

import { createHash } from "node:crypto";
import { promises as fs } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import zlib from "node:zlib";

const brotliCompress = promisify(zlib.brotliCompress);
const brotliDecompress = promisify(zlib.brotliDecompress);

export const RESOURCE_XML = "assets.gresource.xml";
export const SCRIPT_HASHES = "script-hashes.json";
const RESOURCE_PREFIX = "/vask-ui";

// Already compressed: the best quality buys almost nothing and costs most of the build time.
const COMPRESSED_MEDIA = new Set([
  ".mp4",
  ".webm",
  ".mov",
  ".mp3",
  ".ogg",
  ".m4a",
  ".png",
  ".jpg",
  ".jpeg",
  ".gif",
  ".webp",
  ".avif",
  ".ico",
  ".woff",
  ".woff2",
  ".gz",
  ".br",
  ".zip",
]);
const SCRIPT_EXTENSIONS = new Set([".js", ".mjs"]);

function brotliParams(relPath, size) {
  const ext = path.extname(relPath).toLowerCase();
  const media = COMPRESSED_MEDIA.has(ext);
  return {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: media ? 5 : 11,
      [zlib.constants.BROTLI_PARAM_MODE]: media ? zlib.constants.BROTLI_MODE_GENERIC : zlib.constants.BROTLI_MODE_TEXT,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: size,
    },
  };
}

async function listFiles(root) {
  const out = [];
  async function walk(dir, rel) {
    const entries = await fs.readdir(dir, { withFileTypes: true });
    for (const entry of entries) {
      const abs = path.join(dir, entry.name);
      const relPath = rel ? `${rel}/${entry.name}` : entry.name;
      const stat = await fs.stat(abs);
      if (stat.isDirectory()) await walk(abs, relPath);
      else if (stat.isFile()) out.push(relPath);
    }
  }
  await walk(root, "");
  // Code-unit order, independent of locale, so the XML is byte-identical across machines.
  return out.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

async function readIfExists(file) {
  try {
    return await fs.readFile(file);
  } catch (err) {
    if (err.code === "ENOENT") return null;
    throw err;
  }
}

async function writeAtomically(file, bytes) {
  await fs.mkdir(path.dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  await fs.writeFile(tmp, bytes);
  await fs.rename(tmp, file);
}

async function writeIfChanged(file, bytes) {
  const current = await readIfExists(file);
  if (current && current.equals(bytes)) return false;
  await writeAtomically(file, bytes);
  return true;
}

async function isUpToDate(brFile, original) {
  const existing = await readIfExists(brFile);
  if (!existing) return false;
  try {
    return (await brotliDecompress(existing)).equals(original);
  } catch {
    return false; // truncated or foreign: rewrite it
  }
}

async function packOne(distDir, outDir, relPath) {
  const original = await fs.readFile(path.join(distDir, relPath));
  const brFile = path.join(outDir, `${relPath}.br`);
  let written = false;
  if (!(await isUpToDate(brFile, original))) {
    await writeAtomically(brFile, await brotliCompress(original, brotliParams(relPath, original.length)));
    written = true;
  }
  const scriptHash = SCRIPT_EXTENSIONS.has(path.extname(relPath).toLowerCase())
    ? `'sha256-${createHash("sha256").update(original).digest("base64")}'`
    : null;
  return { written, scriptHash };
}

async function mapLimited(items, limit, fn) {
  const results = new Array(items.length);
  let next = 0;
  async function worker() {
    while (next < items.length) {
      const i = next++;
      results[i] = await fn(items[i]);
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

async function removeStale(outDir, keep) {
  let removed = 0;
  async function walk(dir, rel) {
    const entries = await fs.readdir(dir, { withFileTypes: true });
    for (const entry of entries) {
      const abs = path.join(dir, entry.name);
      const relPath = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        await walk(abs, relPath);
        if ((await fs.readdir(abs)).length === 0) await fs.rmdir(abs);
      } else if (!keep.has(relPath)) {
        await fs.rm(abs, { force: true });
        removed++;
      }
    }
  }
  await walk(outDir, "");
  return removed;
}

function xmlEscape(text) {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" })[c]);
}

export function resourceXml(relPaths) {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    "<gresources>",
    `  <gresource prefix="${RESOURCE_PREFIX}">`,
    ...relPaths.map((p) => `    <file alias="${xmlEscape(p)}">${xmlEscape(`${p}.br`)}</file>`),
    "  </gresource>",
    "</gresources>",
    "",
  ];
  return lines.join("\n");
}

export async function packAssets(distDir, outDir) {
  const stat = await fs.stat(distDir).catch(() => null);
  if (!stat?.isDirectory()) throw new Error(`not a directory: ${distDir}`);
  await fs.mkdir(outDir, { recursive: true });

  const files = await listFiles(distDir);
  const concurrency = Math.max(1, (os.availableParallelism?.() ?? os.cpus().length) || 1);
  const results = await mapLimited(files, concurrency, (rel) => packOne(distDir, outDir, rel));

  const hashes = [...new Set(results.map((r) => r.scriptHash).filter(Boolean))].sort();
  await writeIfChanged(path.join(outDir, RESOURCE_XML), Buffer.from(resourceXml(files)));
  await writeIfChanged(path.join(outDir, SCRIPT_HASHES), Buffer.from(`${JSON.stringify(hashes, null, 2)}\n`));

  const keep = new Set([RESOURCE_XML, SCRIPT_HASHES, ...files.map((f) => `${f}.br`)]);
  const removed = await removeStale(outDir, keep);
  return { files: files.length, written: results.filter((r) => r.written).length, removed };
}

const invokedDirectly = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (invokedDirectly) {
  const [distDir, outDir] = process.argv.slice(2);
  if (!distDir || !outDir) {
    console.error("usage: node scripts/pack-assets.mjs <distDir> <outDir>");
    process.exit(2);
  }
  packAssets(path.resolve(distDir), path.resolve(outDir)).then(
    ({ files, written, removed }) => {
      console.log(
        `pack-assets: ${files} assets, ${written} compressed, ${files - written} unchanged, ${removed} stale removed`,
      );
    },
    (err) => {
      console.error(`pack-assets: ${err.message}`);
      process.exit(1);
    },
  );
}
