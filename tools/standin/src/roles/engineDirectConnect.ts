import { HttpError, type Service } from "../service.js";
import { type AgentRoute, isObject, ok } from "./engineAgentKit.js";

// The engine's direct-connect diagnosis and its router fix. A test picks what they report through
// POST /__standin/engine-direct-connect {diag?, fix?}:
//   diag  "ready" (STUN and TURN work, a phone connected), "not-ready" (STUN only, advice given),
//         "stale" (STUN only, the last WebRTC connection 25 hours ago);
//   fix   "verify-ok", "verify-fail", "verify-absent" (UPnP found; the reachability check true,
//         false or not made), "no-upnp" (no UPnP router; the gateway address is a guess).

const DIAG_MODES = ["ready", "not-ready", "stale"] as const;
const FIX_MODES = ["verify-ok", "verify-fail", "verify-absent", "no-upnp"] as const;
type DiagMode = (typeof DIAG_MODES)[number];
type FixMode = (typeof FIX_MODES)[number];

const HOUR = 3_600_000;

function diagnosis(mode: DiagMode, now: number) {
  const lan = { ok: true, lan_addr: "192.168.31.24" };
  const ipv6 = { inbound_reachable: false };
  if (mode === "ready")
    return {
      stun: { ok: true },
      turn: { ok: true },
      ipv6,
      webrtc: { active: 1, lastEstablishedAt: now - 10 * 60_000 },
      lan,
    };
  return {
    stun: { ok: true },
    ipv6,
    ...(mode === "stale" ? { webrtc: { active: 0, lastEstablishedAt: now - 25 * HOUR } } : {}),
    lan,
    advice: "路由器未开启 UPnP，外网设备无法直连；可在高级设置中尝试自动修复。",
  };
}

function fixResult(mode: FixMode) {
  if (mode === "no-upnp")
    return {
      upnp_found: false,
      igd_name: "",
      steps: [{ step: "discover", ok: false, detail: "no UPnP gateway answered within 3 s" }],
      gateway: { ip: "192.168.31.1", guessed: true },
    };
  return {
    upnp_found: true,
    igd_name: "Xiaomi Router AX3000",
    steps: [
      { step: "discover", ok: true, detail: "found the gateway at 192.168.31.1" },
      { step: "map-port", ok: true, detail: "TCP 41641 → 192.168.31.24:41641" },
    ],
    ...(mode === "verify-absent" ? {} : { verify_reachable: mode === "verify-ok" }),
    gateway: { ip: "192.168.31.1", guessed: false },
  };
}

export function registerEngineDirectConnect(route: AgentRoute, service: Service) {
  const state: { diag: DiagMode; fix: FixMode } = { diag: "ready", fix: "verify-ok" };
  route("GET", "/agent/diag/direct-connect", () => ok(diagnosis(state.diag, Date.now())));
  route("POST", "/agent/diag/direct-connect/fix", () => ok(fixResult(state.fix)));
  service.controlRoute("POST", "/__standin/engine-direct-connect", (body) => {
    const patch = isObject(body) ? body : {};
    if (patch.diag !== undefined) {
      if (!DIAG_MODES.includes(patch.diag as DiagMode)) throw new HttpError(400, "unknown diag mode", "invalid_body");
      state.diag = patch.diag as DiagMode;
    }
    if (patch.fix !== undefined) {
      if (!FIX_MODES.includes(patch.fix as FixMode)) throw new HttpError(400, "unknown fix mode", "invalid_body");
      state.fix = patch.fix as FixMode;
    }
    return ok({ ...state });
  });
  return state;
}
