import { type PathValues, fillPathTemplate } from "../shared/pathTemplate";

// What every service client sends, as rows of a table: the method, the path template with its
// query keys, and how the body goes. A client names its rows and builds each request from one;
// how the answer is read and which texts its failures carry stay the client's own.

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

/** How a row's body is sent: as JSON text, as the bytes the caller gives, or as a multipart form. */
export type BodyEncoding = "json" | "raw" | "form";

export interface RequestRow {
  readonly method: HttpMethod;
  /**
   * "{name}" is percent-encoded; "{name!}" is inserted as the caller holds it, and refused unless
   * it stays exactly one segment of the path.
   */
  readonly path: string;
  /** The query keys in the order they are sent; an absent or empty value leaves its key out. */
  readonly query: readonly string[];
  /** A row without an encoding sends no body. */
  readonly body?: BodyEncoding;
}

const LINE = /^(GET|POST|PUT|PATCH|DELETE) (\/[^?\s]*)(?:\?(\w+(?:&\w+)*))?$/;

/**
 * A row from one line, "METHOD /path/{param}?key&key" (the query keys in their order), and how
 * its body goes.
 */
export function route(line: `${HttpMethod} /${string}`, body?: BodyEncoding): RequestRow {
  const match = LINE.exec(line);
  if (!match) throw new Error(`not a request row: ${line}`);
  return { method: match[1] as HttpMethod, path: match[2], query: match[3]?.split("&") ?? [], body };
}

/** The named row, or undefined for a name outside the table (inherited names included). */
export function findRow<T extends Readonly<Record<string, RequestRow>>>(
  table: T,
  name: string,
): RequestRow | undefined {
  return Object.hasOwn(table, name) ? table[name] : undefined;
}

export interface RequestInput {
  params?: PathValues;
  query?: Readonly<Record<string, unknown>>;
  /** Encoded as the row says; undefined sends none. */
  body?: unknown;
}

export interface BuiltRequest {
  method: HttpMethod;
  /** The filled path plus the query. */
  path: string;
  body?: BodyInit;
}

export type BuildResult =
  { ok: true; request: BuiltRequest } | { ok: false; reason: "missing" | "invalid"; name: string };

function queryText(row: RequestRow, values: Readonly<Record<string, unknown>>): string {
  for (const key of Object.keys(values)) {
    if (!row.query.includes(key)) throw new Error(`${row.method} ${row.path} has no query key ${key}`);
  }
  const search = new URLSearchParams();
  for (const key of row.query) {
    const value = values[key];
    if (value === undefined || value === null || value === "") continue;
    search.append(key, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : "";
}

function encodeBody(row: RequestRow, body: unknown): BodyInit | undefined {
  if (body === undefined) return undefined;
  if (!row.body) throw new Error(`${row.method} ${row.path} sends no body`);
  return row.body === "json" ? JSON.stringify(body) : (body as BodyInit);
}

/**
 * The request a row makes from the caller's values, checked against the base URL it is sent to. A
 * path parameter that is missing, empty or would not arrive as its own segment fails with its name;
 * a query key or a body the row does not have is a mistake in the caller and throws.
 */
export function buildRequest(row: RequestRow, input: RequestInput, base: string): BuildResult {
  const filled = fillPathTemplate(row.path, input.params ?? {}, base);
  if (!filled.ok) return filled;
  const request: BuiltRequest = { method: row.method, path: filled.path + queryText(row, input.query ?? {}) };
  const body = encodeBody(row, input.body);
  if (body !== undefined) request.body = body;
  return { ok: true, request };
}
