import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import { isRecord } from "../shared/json";
import type { Clock, TimerHandle } from "../shared/clock";
import { type TicketView, ticketViewOf } from "./accountRules";
import { type AccountCloud, failureStatus, failureText } from "./accountServices";

export const QR_LOGIN_POLL_MS = 2_000;

export type QrLoginState =
  | { kind: "loading" }
  | { kind: "error"; message: string }
  | { kind: "unauth" }
  /** A shown ticket; `view` is undefined when the service reported a status we do not know. */
  | { kind: "ticket"; ticketId: string; expiresAt: number; view: TicketView | undefined; deviceName: string };

export interface QrLoginStore {
  state: Accessor<QrLoginState>;
  /** Creates a new ticket; the answer of an earlier attempt no longer counts. */
  create(): Promise<void>;
  dispose(): void;
}

export interface QrLoginDeps {
  cloud: Pick<AccountCloud, "getUserInfo" | "getDeviceSessions" | "createQrLoginTicket" | "getQrLoginTicket">;
  clock: Clock;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** This computer's name as the account's device list knows it; empty when it cannot be told. */
async function pcName(cloud: QrLoginDeps["cloud"]): Promise<string> {
  try {
    const deviceId = text((await cloud.getUserInfo())?.device_id);
    if (!deviceId) return "";
    const answer = await cloud.getDeviceSessions();
    const items = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.items) ? answer.items : [];
    const mine = items.find((item: unknown) => isRecord(item) && item.device_id === deviceId);
    return text(mine?.device_name);
  } catch {
    return "";
  }
}

export function createQrLoginStore(deps: QrLoginDeps): QrLoginStore {
  const [state, setState] = createSignal<QrLoginState>({ kind: "loading" });
  let attempt = 0;
  let timer: TimerHandle | undefined;
  let polling = false;
  let disposed = false;

  const stopPolling = () => {
    if (timer !== undefined) deps.clock.clearInterval(timer);
    timer = undefined;
  };

  const shown = (ticketId: string) => {
    const now = state();
    return now.kind === "ticket" && now.ticketId === ticketId ? now : undefined;
  };

  const settle = (ticketId: string, change: Partial<Extract<QrLoginState, { kind: "ticket" }>>) => {
    const current = shown(ticketId);
    if (!current) return;
    const next = { ...current, ...change };
    setState(next);
    if (next.view !== "new" && next.view !== "scanned") stopPolling();
  };

  const tick = async () => {
    const current = state();
    if (current.kind !== "ticket" || (current.view !== "new" && current.view !== "scanned")) return stopPolling();
    if (deps.clock.now() >= current.expiresAt) return settle(current.ticketId, { view: "expired" });
    if (polling) return;
    polling = true;
    const ticketId = current.ticketId;
    try {
      const answer = await deps.cloud.getQrLoginTicket(ticketId);
      const device = text(isRecord(answer) ? answer.deviceName : undefined);
      const ticket = shown(ticketId);
      if (!ticket) return;
      settle(ticketId, {
        view: ticketViewOf(isRecord(answer) ? answer.status : undefined),
        deviceName: device || ticket.deviceName,
      });
    } catch (error) {
      const status = failureStatus(error);
      if (status === 404 || status === 410) settle(ticketId, { view: "expired" });
    } finally {
      polling = false;
    }
  };

  const create = async () => {
    const mine = ++attempt;
    stopPolling();
    setState({ kind: "loading" });
    const name = await pcName(deps.cloud);
    if (mine !== attempt || disposed) return;
    try {
      const answer = await deps.cloud.createQrLoginTicket(name || undefined);
      if (mine !== attempt || disposed) return;
      const ticketId = text(isRecord(answer) ? answer.ticketId : undefined);
      const expiresIn = isRecord(answer) && typeof answer.expiresIn === "number" ? answer.expiresIn : 0;
      if (!ticketId) throw new Error(t("panel.qrLogin.createFailed"));
      setState({
        kind: "ticket",
        ticketId,
        expiresAt: deps.clock.now() + expiresIn * 1000,
        view: "new",
        deviceName: "",
      });
      polling = false;
      timer = deps.clock.setInterval(() => void tick(), QR_LOGIN_POLL_MS);
    } catch (error) {
      if (mine !== attempt || disposed) return;
      const status = failureStatus(error);
      setState(
        status === 401 || status === 403
          ? { kind: "unauth" }
          : { kind: "error", message: failureText(error, t("panel.qrLogin.createFailed")) },
      );
    }
  };

  return {
    state,
    create,
    dispose() {
      disposed = true;
      attempt += 1;
      stopPolling();
    },
  };
}
