import { tokenGuard } from "../local-token.js";
import { HttpError, type Request, type Service } from "../service.js";

// The daemon's data-storage mover: the data root and the roots it was moved from, and a move that
// walks its phases (copying, verifying, switching) over a few seconds. Tests can make the next move
// fail for lack of disk space, and can set the phase step's length.

type Phase = "waiting" | "copying" | "verifying" | "switching" | "done" | "failed" | "cancelled";

interface Move {
  destination: string;
  phase: Phase;
  error: string | null;
  copiedBytes: number;
  verifiedFiles: number;
}

const STEPS: Phase[] = ["waiting", "copying", "verifying", "switching", "done"];
const TOTAL_BYTES = 734_003_200;
const TOTAL_FILES = 1_284;

export interface DaemonStorage {
  readonly state: { root: string; previousRoots: string[]; move: Move | null; stepMs: number; failNext: string | null };
  reset(): void;
}

function destinationOf(req: Request): string {
  const body = req.body as { destination?: unknown } | null;
  const destination = typeof body?.destination === "string" ? body.destination.trim() : "";
  if (!destination) throw new HttpError(400, "destination is required", "destination_required");
  return destination;
}

export function registerDaemonStorage(service: Service, env: NodeJS.ProcessEnv): DaemonStorage {
  const guard = tokenGuard(env, "local_auth_required");
  const initial = () => ({
    root: "/home/user/.vask",
    previousRoots: [] as string[],
    move: null as Move | null,
    stepMs: Number(env.VASK_STANDIN_STORAGE_STEP_MS) > 0 ? Number(env.VASK_STANDIN_STORAGE_STEP_MS) : 800,
    failNext: null as string | null,
  });
  const storage: DaemonStorage = {
    state: initial(),
    reset() {
      stop();
      Object.assign(storage.state, initial());
    },
  };
  const state = storage.state;
  let timer: NodeJS.Timeout | undefined;
  // The timer never holds the process open on its own.
  const schedule = () => {
    timer = setTimeout(step, state.stepMs);
    timer.unref();
  };
  const stop = () => {
    if (timer) clearTimeout(timer);
    timer = undefined;
  };

  function step() {
    timer = undefined;
    const move = state.move;
    if (!move || move.phase === "done" || move.phase === "failed" || move.phase === "cancelled") return;
    if (move.phase === "copying" && state.failNext) {
      Object.assign(move, { phase: "failed", error: state.failNext });
      state.failNext = null;
      return;
    }
    move.phase = STEPS[STEPS.indexOf(move.phase) + 1];
    if (move.phase === "verifying") move.copiedBytes = TOTAL_BYTES;
    if (move.phase === "switching") move.verifiedFiles = TOTAL_FILES;
    if (move.phase === "done") {
      state.previousRoots = [state.root, ...state.previousRoots];
      state.root = move.destination;
      return;
    }
    if (move.phase === "copying") move.copiedBytes = Math.round(TOTAL_BYTES / 3);
    schedule();
  }
  const running = () => !!state.move && ["waiting", "copying", "verifying", "switching"].includes(state.move.phase);
  const ok = (json: unknown = { ok: true }) => ({ status: 200, json });

  service
    .route("GET", "/storage/status", (req) => {
      guard(req);
      return ok({ ok: true, location: { root: state.root, previousRoots: state.previousRoots }, move: state.move });
    })
    .route("GET", "/storage/stats", (req) => {
      guard(req);
      return ok({
        ok: true,
        inventory: {
          roots: [
            { role: "current", path: state.root, freeBytes: 53_687_091_200 },
            ...state.previousRoots.map((path) => ({ role: "previous", path, freeBytes: 1_073_741_824 })),
          ],
        },
      });
    })
    .route("POST", "/storage/move", (req) => {
      guard(req);
      const destination = destinationOf(req);
      if (running()) throw new HttpError(409, "a move is running", "move_in_progress");
      state.move = { destination, phase: "waiting", error: null, copiedBytes: 0, verifiedFiles: 0 };
      stop();
      schedule();
      return ok({ ok: true, move: state.move });
    })
    .route("POST", "/storage/cancel", (req) => {
      guard(req);
      if (!state.move) throw new HttpError(404, "no move", "not_found");
      stop();
      // A running move stops as cancelled; a failed or cancelled one is discarded.
      if (running()) Object.assign(state.move, { phase: "cancelled", error: "cancelled" });
      else state.move = null;
      return ok();
    })
    .route("POST", "/storage/resume", (req) => {
      guard(req);
      const move = state.move;
      if (!move || (move.phase !== "failed" && move.phase !== "cancelled"))
        throw new HttpError(404, "nothing to resume", "not_found");
      if (move.error === "insufficient_disk_space")
        throw new HttpError(409, "not enough space on the destination", "insufficient_disk_space");
      Object.assign(move, { phase: "copying", error: null });
      stop();
      schedule();
      return ok({ ok: true, move });
    })
    .route("POST", "/storage/cache/:appId/clear", (req, { appId }) => {
      guard(req);
      return ok({ ok: true, appId, freedBytes: 4_194_304 });
    })
    .route("POST", "/storage/data/:appId/purge", (req, { appId }) => {
      guard(req);
      if (appId.startsWith("installed.")) throw new HttpError(409, "uninstall first", "uninstall_before_purge");
      return ok({ ok: true, appId });
    });

  // Tests: {reset: true}, {failNext: "insufficient_disk_space" | null}, {stepMs}.
  service.controlRoute("POST", "/__standin/storage", (body) => {
    const patch = (body && typeof body === "object" ? body : {}) as Record<string, unknown>;
    if (patch.reset === true) storage.reset();
    if (patch.failNext !== undefined) state.failNext = typeof patch.failNext === "string" ? patch.failNext : null;
    if (typeof patch.stepMs === "number" && patch.stepMs > 0) state.stepMs = patch.stepMs;
    return { status: 200, json: { ok: true } };
  });
  return storage;
}
