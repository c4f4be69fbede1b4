/** A keydown handler that runs `run` on Enter or Space, as a click would on a button. */
export function onEnterOrSpace(run: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    run();
  };
}
