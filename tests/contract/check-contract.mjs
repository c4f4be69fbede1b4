// Holds the shell's command table and event names equal to the web interface's. The shell's half
// comes from a test program that prints its rows; the web half is the interface's own modules,
// bundled with the interface's bundler and loaded as they are, so nothing here reads TypeScript
// by pattern.
//
//   node check-contract.mjs <native contract printer> <web folder>
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [printer, webArg] = process.argv.slice(2);
if (!printer || !webArg) {
  console.error("usage: node check-contract.mjs <native contract printer> <web folder>");
  process.exit(2);
}
const webDir = path.resolve(webArg);

const native = JSON.parse(execFileSync(printer, { encoding: "utf8" }));

async function loadWebModule(relative) {
  const entry = path.join(webDir, relative);
  if (!existsSync(entry)) throw new Error(`${entry} is missing`);
  const require = createRequire(path.join(webDir, "package.json"));
  const { rolldown } = await import(pathToFileURL(require.resolve("rolldown")).href);
  const bundle = await rolldown({ input: entry, logLevel: "silent" });
  try {
    const { output } = await bundle.generate({ format: "esm" });
    return await import(`data:text/javascript;base64,${Buffer.from(output[0].code).toString("base64")}`);
  } finally {
    await bundle.close();
  }
}

// The command names of the web map: its values are the names, or records that carry one.
function commandNames(map) {
  return Object.entries(map).map(([key, value]) => {
    if (typeof value === "string") return value;
    if (value && typeof value.name === "string") return value.name;
    throw new Error(`DESKTOP_COMMANDS.${key} is neither a command name nor a record with a name`);
  });
}

const problems = [];

function compare(what, webSide, nativeSide) {
  const web = new Set(webSide);
  const shell = new Set(nativeSide);
  const onlyWeb = [...web].filter((name) => !shell.has(name)).sort();
  const onlyShell = [...shell].filter((name) => !web.has(name)).sort();
  const repeated = webSide.filter((name, i) => webSide.indexOf(name) !== i);
  if (onlyWeb.length) problems.push(`${what}: in the web interface only:\n  - ${onlyWeb.join("\n  - ")}`);
  if (onlyShell.length) problems.push(`${what}: in the shell only:\n  + ${onlyShell.join("\n  + ")}`);
  if (repeated.length) problems.push(`${what}: named twice in the web interface: ${repeated.join(", ")}`);
}

const commands = await loadWebModule("src/native/commands.ts");
compare(
  "commands",
  commandNames(commands.DESKTOP_COMMANDS),
  native.commands.map((c) => c.name),
);
compare("events", Object.values(commands.DESKTOP_EVENTS), native.events);

const webWindowEvents = (await loadWebModule("src/native/contract.ts")).SHELL_WINDOW_EVENTS ?? {};
for (const key of new Set([...Object.keys(native.windowEvents), ...Object.keys(webWindowEvents)])) {
  const [web, shell] = [webWindowEvents[key], native.windowEvents[key]];
  if (web !== shell)
    problems.push(
      `window event ${key}: the web interface says ${JSON.stringify(web)}, the shell ${JSON.stringify(shell)}`,
    );
}

if (problems.length) {
  console.error(`The web interface and the shell disagree:\n\n${problems.join("\n\n")}`);
  process.exit(1);
}
console.log(
  `${native.commands.length} commands, ${native.events.length} events and ${Object.keys(native.windowEvents).length} window events agree`,
);
