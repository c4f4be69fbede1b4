import { For, Show, createSignal } from "solid-js";
import { t, isTextKey } from "../i18n";
import { isRecord } from "../shared/json";
import type { SessionStore } from "../sessions/sessionStore";
import type { Marker } from "../sessions/types";
import { compactionSaved, jobDuration } from "./formats";
import { MarkdownView } from "./markdown";
import { cleanIrcMessage } from "./ircNotice";
import { InteractionCard } from "../sessions/dock/InteractionCard";
import { ErrorMarkerCard } from "../sessions/dock/ErrorMarkerCard";

// Rows of timeline markers: compactions, commands, errors, interactions, model and mode changes,
// notices, injected rules, branch summaries and kinds this interface does not know.

const str = (value: unknown) => (typeof value === "string" ? value : "");

function metaValue(marker: Marker): string {
  const value = str(marker.value);
  return value.startsWith("rivivu") ? value.replace(/^rivivu/, "Vask AI") : value;
}

function thinkingLevel(level: string): string {
  const key = `thinking.${level}`;
  return isTextKey(key) ? t(key) : level;
}

function MetaRow(props: { marker: Marker }) {
  const m = () => props.marker;
  const text = () => {
    switch (m().metaKind) {
      case "model": {
        const base = t("session.meta.model", { value: metaValue(m()) });
        return m().source === "session-ui" && m().thinkingLevel
          ? `${base} · ${t("session.meta.thinking", { value: thinkingLevel(str(m().thinkingLevel)) })}`
          : base;
      }
      case "thinking_level":
        return t("session.meta.thinking", { value: thinkingLevel(str(m().value)) });
      case "service_tier":
        return t("session.meta.serviceTier", { value: str(m().value) });
      default:
        return t("session.meta.mode", { value: str(m().value) });
    }
  };
  return <div class="vask-marker vask-marker-meta">{text()}</div>;
}

function NoticeRow(props: { marker: Marker }) {
  const details = () => (isRecord(props.marker.details) ? props.marker.details : {});
  const jobs = () => (Array.isArray(details().jobs) ? (details().jobs as unknown[]).filter(isRecord) : []);
  const irc = () => cleanIrcMessage(str(props.marker.content));
  const [jobsOpen, setJobsOpen] = createSignal(false);
  return (
    <div class="vask-marker vask-marker-notice">
      <Show
        when={irc()}
        fallback={
          <>
            <strong>{t("session.notice.title")}</strong>
            <MarkdownView source={str(props.marker.content)} />
          </>
        }
      >
        {(message) => (
          <div class="vask-irc">
            <strong>{message().from}</strong>
            <MarkdownView source={message().text} />
          </div>
        )}
      </Show>
      <Show when={jobs().length}>
        <details onToggle={(event) => setJobsOpen(event.currentTarget.open)}>
          <summary title={jobsOpen() ? t("session.notice.collapse") : t("session.notice.jobExpand")}>
            {t("session.notice.jobDone")} · {t("session.notice.jobCount", { count: jobs().length })}
          </summary>
          <ul>
            <For each={jobs()}>
              {(job) => (
                <li>
                  {str(job.name) || str(job.id) || t("session.notice.jobUnknown")}
                  <Show when={typeof job.durationMs === "number"}> · {jobDuration(job.durationMs as number)}</Show>
                </li>
              )}
            </For>
          </ul>
        </details>
      </Show>
    </div>
  );
}

export function MarkerRow(props: { store: SessionStore; markerId: string; type: string }) {
  const marker = props.store.useMarker(props.markerId);
  return (
    <Show when={marker()}>
      {(m) => {
        switch (props.type) {
          case "marker-compaction": {
            const saved = compactionSaved(m().tokensBefore, m().tokensAfter);
            return (
              <div class="vask-marker vask-marker-compaction">
                {m().reason === "auto" ? t("session.compactionAuto") : t("session.compactionManual")}
                <Show when={saved !== null}>
                  <span> · {t("session.compactionSaved", { percent: saved ?? 0 })}</span>
                </Show>
                <Show when={str(m().summary) || str(m().shortSummary)}>
                  <details>
                    <summary>{t("session.compactionSummary")}</summary>
                    <MarkdownView source={str(m().summary) || str(m().shortSummary)} />
                  </details>
                </Show>
              </div>
            );
          }
          case "marker-command":
            return <div class="vask-marker vask-marker-command">{str(m().command) || str(m().name)}</div>;
          case "marker-error":
            return <ErrorMarkerCard store={props.store} marker={m()} />;
          case "marker-permission":
          case "marker-question": {
            return (
              <div class={`vask-marker vask-${props.type}`}>
                <InteractionCard store={props.store} requestId={str(m().requestId)} />
              </div>
            );
          }
          case "marker-meta":
            return <MetaRow marker={m()} />;
          case "marker-notice":
            return <NoticeRow marker={m()} />;
          case "marker-ttsr": {
            const rules = Array.isArray(m().rules) ? (m().rules as unknown[]).map(String).join(", ") : str(m().rules);
            return <div class="vask-marker vask-marker-ttsr">{t("session.ttsr.injected", { rules })}</div>;
          }
          case "marker-branch":
            return (
              <div class="vask-marker vask-marker-branch">
                <strong>{t("session.branchSummary")}</strong>
                <MarkdownView source={str(m().summary)} />
                <span class="vask-branch-jump" title={t("session.branchSummaryJump")}>
                  ↗
                </span>
              </div>
            );
          default:
            return (
              <div class="vask-marker vask-marker-fallback">
                {t("session.fallback.unknown", { type: str(m().label) || m().kind })}
              </div>
            );
        }
      }}
    </Show>
  );
}
