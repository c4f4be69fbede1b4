import { type Accessor, createSignal } from "solid-js";
import {
  type DirectConnectDiag,
  type DirectConnectFix,
  readDirectConnectDiag,
  readDirectConnectFix,
} from "./accountRules";
import { type AccountEngine, failureText } from "./accountServices";

export type DiagLoad =
  { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready"; diag: DirectConnectDiag };
export type FixState =
  | { kind: "idle" }
  | { kind: "running" }
  | { kind: "failed"; message: string }
  | { kind: "done"; fix: DirectConnectFix };

export interface DirectConnectStore {
  diag: Accessor<DiagLoad>;
  fix: Accessor<FixState>;
  recheck(): Promise<void>;
  /** Runs the router fix; a second press while one runs does nothing. */
  runFix(): Promise<void>;
}

export function createDirectConnectStore(deps: {
  engine: Pick<AccountEngine, "getDirectConnectDiag" | "fixDirectConnect">;
}): DirectConnectStore {
  const [diag, setDiag] = createSignal<DiagLoad>({ kind: "loading" });
  const [fix, setFix] = createSignal<FixState>({ kind: "idle" });
  let check = 0;

  const recheck = async () => {
    const mine = ++check;
    setDiag({ kind: "loading" });
    try {
      const answer = await deps.engine.getDirectConnectDiag();
      if (mine === check) setDiag({ kind: "ready", diag: readDirectConnectDiag(answer) });
    } catch (error) {
      if (mine === check) setDiag({ kind: "failed", message: failureText(error, "") });
    }
  };

  return {
    diag,
    fix,
    recheck,
    async runFix() {
      if (fix().kind === "running") return;
      setFix({ kind: "running" });
      try {
        setFix({ kind: "done", fix: readDirectConnectFix(await deps.engine.fixDirectConnect()) });
      } catch (error) {
        setFix({ kind: "failed", message: failureText(error, "") });
      }
    },
  };
}
