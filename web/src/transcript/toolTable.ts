import { isRecord } from "../shared/json";
import type { ToolRecord } from "../sessions/types";

// What a tool card's header says: the label (with the LSP and MCP forms) and a one-line summary of
// the call's arguments, by tool kind.

const str = (value: unknown) => (typeof value === "string" ? value : "");
const firstLine = (text: string) => text.split(/\r?\n/, 1)[0];

function firstString(args: Record<string, unknown>): string {
  for (const value of Object.values(args)) if (typeof value === "string" && value) return value;
  return "";
}

export function toolLabel(tool: ToolRecord): string {
  const name = tool.tool ?? "";
  const args = isRecord(tool.args) ? tool.args : {};
  if (name === "lsp") return `LSP：${str(args.action)}`;
  const mcp = /^mcp__([^_]+)_(.+)$/.exec(name);
  if (mcp) return `${mcp[1]}: ${mcp[2]}`;
  return tool.title || name;
}

export function argumentSummary(tool: ToolRecord): string {
  const args = isRecord(tool.args) ? tool.args : {};
  switch (tool.tool) {
    case "read":
    case "write":
    case "edit":
      return str(args.path) || str(args.file_path);
    case "ast_edit":
      return str(args.pattern) || str(args.path);
    case "grep":
    case "ast_grep":
      return [str(args.pattern), str(args.path)].filter(Boolean).join("  ");
    case "glob":
      return str(args.pattern);
    case "bash":
      return `$ ${firstLine(str(args.command))}`;
    case "eval":
      return str(args.language) || "code";
    case "hub":
      return str(args.op) || "list";
    case "ask":
      return str(args.question);
    case "web_search":
      return str(args.query);
    case "lsp":
      return str(args.action);
    case "task":
      return firstLine(str(args.task) || str(args.description) || str(args.prompt));
    case "debug":
    case "browser":
    case "computer":
    case "github":
    case "inspect_image":
      return firstString(args);
    default:
      return [...firstString(args)].slice(0, 120).join("");
  }
}

/** The exit code a shell result carries under any of its names. */
export function exitCode(result: unknown): number | undefined {
  if (!isRecord(result)) return undefined;
  for (const key of ["exitCode", "exit_code", "code"])
    if (typeof result[key] === "number") return result[key] as number;
  return undefined;
}

/** The text output of a result: a string, or its output, content, stdout or text field. */
export function outputText(result: unknown): string {
  if (typeof result === "string") return result;
  if (!isRecord(result)) return "";
  for (const key of ["output", "content", "stdout", "text"])
    if (typeof result[key] === "string") return result[key] as string;
  return "";
}
