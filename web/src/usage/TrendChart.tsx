import { For, Show, createMemo, createSignal } from "solid-js";
import { formatTokens } from "./usageFormat";
import {
  CHART_BOX,
  CHART_HEIGHT,
  CHART_WIDTH,
  GRID_FRACTIONS,
  type TrendPoint,
  labelStep,
  pointPositions,
  roundedMax,
} from "./trendSeries";

// Drawn here as SVG; its colours are the palette's "--ma-" variables in usage.css, so a palette change
// recolours it without drawing again.

export function TrendChart(props: { points: TrendPoint[]; type: "line" | "bar" }) {
  const [hover, setHover] = createSignal<number>();
  const max = createMemo(() => roundedMax(props.points.map((p) => p.tokens)));
  const positions = createMemo(() => pointPositions(props.points, max()));
  const step = createMemo(() => labelStep(props.points.length));
  const slot = () => (CHART_BOX.right - CHART_BOX.left) / Math.max(1, props.points.length);
  const linePath = () =>
    positions()
      .map((p, i) => `${i === 0 ? "M" : "L"}${p.x.toFixed(1)},${p.y.toFixed(1)}`)
      .join(" ");
  const areaPath = () => {
    const list = positions();
    if (list.length === 0) return "";
    return `${linePath()} L${list[list.length - 1].x.toFixed(1)},${CHART_BOX.bottom} L${list[0].x.toFixed(1)},${CHART_BOX.bottom} Z`;
  };
  const barWidth = () => Math.max(2, Math.min(28, slot() * 0.6));

  function pick(event: MouseEvent) {
    const svg = event.currentTarget as SVGSVGElement;
    const rect = svg.getBoundingClientRect();
    if (rect.width <= 0 || props.points.length === 0) return;
    const x = ((event.clientX - rect.left) / rect.width) * CHART_WIDTH;
    const index = Math.floor((x - CHART_BOX.left) / slot());
    setHover(index >= 0 && index < props.points.length ? index : undefined);
  }

  const tip = () => {
    const index = hover();
    if (index === undefined) return undefined;
    const point = props.points[index];
    const at = positions()[index];
    return point && at ? { point, at } : undefined;
  };

  return (
    <div class="vask-usage-chart">
      <svg
        viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        data-chart-type={props.type}
        onMouseMove={pick}
        onMouseLeave={() => setHover(undefined)}
      >
        <For each={GRID_FRACTIONS}>
          {(fraction) => {
            const y = () => CHART_BOX.bottom - fraction * (CHART_BOX.bottom - CHART_BOX.top);
            return (
              <g class="vask-usage-chart-grid">
                <line x1={CHART_BOX.left} x2={CHART_BOX.right} y1={y()} y2={y()} />
                <text x={CHART_BOX.left - 6} y={y() + 4} text-anchor="end">
                  {formatTokens(max() * fraction)}
                </text>
              </g>
            );
          }}
        </For>
        <Show
          when={props.type === "line"}
          fallback={
            <For each={positions()}>
              {(p, i) => (
                <rect
                  class="vask-usage-chart-bar"
                  classList={{ "vask-usage-chart-bar--hover": hover() === i() }}
                  x={p.x - barWidth() / 2}
                  y={p.y}
                  width={barWidth()}
                  height={Math.max(0, CHART_BOX.bottom - p.y)}
                  rx={Math.min(4, barWidth() / 2)}
                />
              )}
            </For>
          }
        >
          <path class="vask-usage-chart-area" d={areaPath()} />
          <path class="vask-usage-chart-line" d={linePath()} />
          <For each={positions()}>
            {(p, i) => (
              <circle
                class="vask-usage-chart-dot"
                classList={{ "vask-usage-chart-dot--hover": hover() === i() }}
                cx={p.x}
                cy={p.y}
                r={hover() === i() ? 4 : 2.5}
              />
            )}
          </For>
        </Show>
        <For each={props.points}>
          {(point, i) => (
            <Show when={i() % step() === 0}>
              <text
                class="vask-usage-chart-xlabel"
                x={positions()[i()]?.x ?? 0}
                y={CHART_HEIGHT - 8}
                text-anchor="middle"
              >
                {point.label}
              </text>
            </Show>
          )}
        </For>
      </svg>
      <Show when={tip()}>
        {(current) => (
          <div
            class="vask-usage-chart-tip"
            role="tooltip"
            style={{
              left: `${(current().at.x / CHART_WIDTH) * 100}%`,
              top: `${(current().at.y / CHART_HEIGHT) * 100}%`,
            }}
          >
            <div class="vask-usage-chart-tip-date">{current().point.date}</div>
            <div class="vask-usage-chart-tip-value">{formatTokens(current().point.tokens)}</div>
          </div>
        )}
      </Show>
    </div>
  );
}
