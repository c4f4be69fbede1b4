import { Show, createSignal } from "solid-js";
import { t } from "../../i18n";
import type { SessionStore } from "../sessionStore";
import {
  WARNING_COLOUR,
  WARNING_PERCENT,
  contextLine,
  contextPercent,
  formatCost,
  formatSpeed,
  speedTip,
  groupedThousands,
} from "./usage";

// The session's context share as a small ring beside the dock, with the token, cost, context and
// speed figures in its popover. Shown only while the session reports its context limit.

const RADIUS = 7;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function UsageRing(props: { store: SessionStore }) {
  const [open, setOpen] = createSignal(false);
  const meta = () => props.store.meta() ?? {};
  const stats = () => (props.store.stats() ?? {}) as Record<string, unknown>;
  const used = () => num(meta().contextUsed ?? stats().contextUsed);
  const limit = () => meta().contextLimit ?? stats().contextLimit;
  const percent = () => contextPercent(used(), limit());
  const speed = () => props.store.outputSpeed();
  return (
    <Show when={percent() !== null}>
      <span class="vask-usage">
        <button
          type="button"
          class="vask-usage-ring"
          title={t("session.usageTip")}
          data-warning={percent()! >= WARNING_PERCENT ? "" : undefined}
          onClick={() => setOpen(!open())}
        >
          <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
            <circle cx="9" cy="9" r={RADIUS} fill="none" stroke="currentColor" stroke-opacity="0.2" stroke-width="2" />
            <circle
              cx="9"
              cy="9"
              r={RADIUS}
              fill="none"
              stroke={percent()! >= WARNING_PERCENT ? WARNING_COLOUR : "currentColor"}
              stroke-opacity={percent()! >= WARNING_PERCENT ? 1 : 0.5}
              stroke-width="2"
              stroke-dasharray={`${(CIRCUMFERENCE * percent()!) / 100} ${CIRCUMFERENCE}`}
              transform="rotate(-90 9 9)"
            />
          </svg>
          <span>{percent()}%</span>
        </button>
        <Show when={open()}>
          <dl class="vask-usage-popover">
            <dt>{t("session.usage.input")}</dt>
            <dd>{groupedThousands(num(stats().inputTokens))}</dd>
            <dt>{t("session.usage.output")}</dt>
            <dd>{groupedThousands(num(stats().outputTokens))}</dd>
            <Show when={num(stats().cacheReadTokens) > 0}>
              <dt>{t("session.usage.cacheRead")}</dt>
              <dd>{groupedThousands(num(stats().cacheReadTokens))}</dd>
            </Show>
            <Show when={num(stats().cacheWriteTokens) > 0}>
              <dt>{t("session.usage.cacheWrite")}</dt>
              <dd>{groupedThousands(num(stats().cacheWriteTokens))}</dd>
            </Show>
            <dt>{t("session.usage.cost")}</dt>
            <dd>{formatCost(num(stats().cost))}</dd>
            <dt>{t("session.usage.context")}</dt>
            <dd>{contextLine(used(), num(limit()))}</dd>
            <dt>{t("session.usage.speed")}</dt>
            <dd title={speedTip(speed())}>{formatSpeed(speed())}</dd>
          </dl>
        </Show>
      </span>
    </Show>
  );
}
