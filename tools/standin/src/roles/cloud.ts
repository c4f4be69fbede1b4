import { Service, originsFrom } from "../service.js";

// The development cloud services the shell starts in dev: the account service and the server.
// Their routes join as the interface's sign-in and cloud features are built.
export function createAccount(env: NodeJS.ProcessEnv = process.env) {
  const service = new Service({ name: "account", allowedOrigins: originsFrom(env.VASK_STANDIN_ALLOWED_ORIGINS) });
  service.route("GET", "/health", () => ({ status: 200, json: { ok: true, service: "vask-account" } }));
  return { service };
}

export function createServer(env: NodeJS.ProcessEnv = process.env) {
  const service = new Service({ name: "server", allowedOrigins: originsFrom(env.VASK_STANDIN_ALLOWED_ORIGINS) });
  service.route("GET", "/health", () => ({ status: 200, json: { ok: true, service: "vask-server" } }));
  return { service };
}
