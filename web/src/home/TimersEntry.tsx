import { useHome } from "./homeStore";
import { timersEntrySummary } from "./timersEntry";

const formatTime = (at: number) =>
  new Date(at).toLocaleString(undefined, { month: "numeric", day: "numeric", hour: "2-digit", minute: "2-digit" });

/** The link to the timers page with their summary. */
export function TimersEntry(props: { open(path: string): void }) {
  const home = useHome();
  const summary = () => timersEntrySummary(home.timers, formatTime);
  return (
    <a
      class="vask-timers-entry"
      data-tone={summary().tone}
      href="/timers"
      onClick={(event) => {
        event.preventDefault();
        props.open("/timers");
      }}
    >
      {summary().text}
    </a>
  );
}
