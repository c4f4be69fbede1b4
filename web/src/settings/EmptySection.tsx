// A section whose screen is still to come: the page can already be opened on it.
export default function EmptySection() {
  return <div class="tond-settings-empty" />;
}
