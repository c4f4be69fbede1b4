#!/usr/bin/env node
// node dist/main.js <daemon|engine|account|server>   one service, where the shell tells it to listen
// node dist/main.js release   the desktop's release endpoint (see roles/release.ts)
// node dist/main.js all [--static DIR] [--daemon-port N] [--engine-port N] [--account-port N] [--server-port N]
//                      [--peer-daemon-port N]
//   every service in one process (port 0 = any free port) and optionally the built interface;
//   prints {"type":"vask-standin-ready", ...urls} once all listen. Used by the browser tests.
//   The two public price lists listen on their fixed loopback ports (the interface's default build
//   settings) unless --price-list-port / --model-pricing-port say otherwise; a taken port gives any port.
//   --peer-daemon-port adds a second desktop on the same friend world (its sign-in in "peer" under
//   the data folder), so two pages signed in as two accounts can talk.
import path from "node:path";
import { ensureLocalToken } from "./local-token.js";
import { dataDir } from "./persist.js";
import { createAccount, createServer } from "./roles/cloud.js";
import { MODEL_PRICING_PORT, PRICE_LIST_PORT, createPublicPrices } from "./roles/publicPrices.js";
import { createDaemon } from "./roles/daemon.js";
import { createEngine } from "./roles/engine.js";
import { createRelease } from "./roles/release.js";
import { FriendWorld } from "./roles/friendWorld.js";
import type { Service } from "./service.js";
import { serveStatic } from "./static.js";

const env = process.env;

function port(value: string | undefined, fallback: number): number {
  const n = Number(value);
  return value !== undefined && value !== "" && Number.isInteger(n) && n >= 0 && n <= 65535 ? n : fallback;
}

function flag(args: string[], name: string): string | undefined {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
}

async function single(role: string): Promise<Service> {
  switch (role) {
    case "daemon": {
      const { service } = createDaemon(env);
      if (env.VASK_DAEMON_LOCAL_TOKEN_PATH) ensureLocalToken(env.VASK_DAEMON_LOCAL_TOKEN_PATH);
      const p = await service.listen(port(env.VASK_DAEMON_PORT, 23478));
      // The shell learns the daemon's address from this line.
      process.stdout.write(JSON.stringify({ type: "vask-daemon-ready", url: `http://127.0.0.1:${p}` }) + "\n");
      return service;
    }
    case "engine": {
      // Under the shell (make run) turns stream slowly enough to watch.
      const { service } = createEngine({ VASK_STANDIN_ENGINE_PACE_MS: "30", ...env });
      const p = await service.listen(port(env.VASK_ENGINE_PORT, 5231), env.VASK_ENGINE_HOST || "127.0.0.1");
      console.log(`[standin engine] listening on ${p}`);
      return service;
    }
    case "account": {
      const { service } = createAccount(env);
      const p = await service.listen(port(env.VASK_ACCOUNT_PORT, 18080));
      console.log(`[standin account] listening on ${p}`);
      // In development the maker's public price lists come from here too.
      const prices = createPublicPrices();
      const [priceList, modelPricing] = await Promise.all([
        listenPreferring(prices.priceList, port(env.VASK_PRICE_LIST_PORT, PRICE_LIST_PORT)),
        listenPreferring(prices.modelPricing, port(env.VASK_MODEL_PRICING_PORT, MODEL_PRICING_PORT)),
      ]);
      console.log(`[standin account] price lists on ${priceList} and ${modelPricing}`);
      return service;
    }
    case "server": {
      const { service } = createServer(env);
      const p = await service.listen(port(env.VASK_SERVER_PORT, 8910));
      console.log(`[standin server] listening on ${p}`);
      return service;
    }
    default:
      throw new Error(`unknown role ${role}; expected daemon, engine, account, server or all`);
  }
}

/** Listens on `preferred`, or on any free port when it is taken. */
async function listenPreferring(service: Service, preferred: number): Promise<number> {
  try {
    return await service.listen(preferred);
  } catch {
    return service.listen(0);
  }
}

async function all(args: string[]): Promise<Array<{ close(): Promise<void> }>> {
  const dir = dataDir(env);
  const friendWorld = new FriendWorld({ dir, realm: env.VASK_STANDIN_FRIENDS_REALM || undefined });
  const daemon = createDaemon(env, { friendWorld }).service;
  const peerPort = flag(args, "--peer-daemon-port");
  const peer =
    peerPort === undefined
      ? undefined
      : createDaemon(env, { friendWorld, desktopDir: dir && path.join(dir, "peer") }).service;
  const engine = createEngine(env).service;
  const account = createAccount(env).service;
  const server = createServer(env).service;
  const staticDir = flag(args, "--static");
  const web = staticDir ? await serveStatic(staticDir, port(flag(args, "--web-port"), 0)) : undefined;
  const prices = createPublicPrices();
  const services = [daemon, engine, account, server, prices.priceList, prices.modelPricing, ...(peer ? [peer] : [])];
  if (web) for (const s of services) s.allowOrigin(web.url);
  const urls = {
    daemonUrl: `http://127.0.0.1:${await daemon.listen(port(flag(args, "--daemon-port"), 0))}`,
    engineUrl: `http://127.0.0.1:${await engine.listen(port(flag(args, "--engine-port"), 0))}`,
    accountUrl: `http://127.0.0.1:${await account.listen(port(flag(args, "--account-port"), 0))}`,
    serverUrl: `http://127.0.0.1:${await server.listen(port(flag(args, "--server-port"), 0))}`,
    priceListUrl: `http://127.0.0.1:${await listenPreferring(prices.priceList, port(flag(args, "--price-list-port"), PRICE_LIST_PORT))}`,
    modelPricingUrl: `http://127.0.0.1:${await listenPreferring(prices.modelPricing, port(flag(args, "--model-pricing-port"), MODEL_PRICING_PORT))}`,
    ...(peer ? { peerDaemonUrl: `http://127.0.0.1:${await peer.listen(port(peerPort, 0))}` } : {}),
  };
  process.stdout.write(JSON.stringify({ type: "vask-standin-ready", ...urls, webUrl: web?.url ?? null }) + "\n");
  return web ? [...services, web] : services;
}

// The desktop's release endpoint, serving what a test writes under VASK_RELEASE_DIR.
async function release(): Promise<{ close(): Promise<void> }> {
  const dir = env.VASK_RELEASE_DIR;
  if (!dir) throw new Error("the release role needs VASK_RELEASE_DIR");
  const service = createRelease(dir);
  const p = await service.listen(port(env.VASK_RELEASE_PORT, 0));
  process.stdout.write(JSON.stringify({ type: "vask-release-ready", url: `http://127.0.0.1:${p}` }) + "\n");
  return service;
}

async function main(): Promise<void> {
  const [role, ...rest] = process.argv.slice(2);
  const running =
    role === "all" ? await all(rest) : role === "release" ? [await release()] : [await single(role ?? "")];
  const stop = () => {
    Promise.all(running.map((s) => s.close())).finally(() => process.exit(0));
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((error) => {
  console.error("[standin]", error instanceof Error ? error.message : error);
  process.exit(1);
});
