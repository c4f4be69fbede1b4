import { PageFrame } from "../PageFrame";

/**
 * A standalone page whose area has not built its screen yet: the full-page frame with its title,
 * so leaving it and the split pane's whole-window view already work.
 */
export function StandalonePlaceholder(props: { page: string; title: string }) {
  return (
    <PageFrame title={props.title}>
      <div class="vask-page-placeholder" data-page={props.page} />
    </PageFrame>
  );
}
