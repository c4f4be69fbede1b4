// The in-page IPC loop, one source for both sides: the shell runs it through WebDriver with mode
// "shell" (__VASK_SHELL__.invoke("desktop_runtime_info")), the baseline program compiles it in and
// runs it with mode "raw" (postMessage to its own handler, answered with a constant string).
//
// WebKit floors performance.now() to whole milliseconds (finer only in cross-origin-isolated
// pages), while one round trip takes a fraction of that. So every timed call starts right on a
// clock edge, and its end is placed between two edges by counting turns of a spin loop; timed calls
// are therefore about 1 ms apart. A plain back-to-back block gives the mean of calls with no pause
// between them, which comes out lower (no thread on the path has gone idle meanwhile).
async (mode, warmup, timed) => {
  for (let i = 0; i < 400 && document.documentElement.dataset.boot !== "ready"; i++)
    await new Promise((resolve) => setTimeout(resolve, 25));
  if (document.documentElement.dataset.boot !== "ready") throw new Error("the page did not boot");

  let call;
  if (mode === "shell") {
    const shell = window.__VASK_SHELL__;
    call = () => shell.invoke("desktop_runtime_info");
  } else {
    const handler = window.webkit.messageHandlers.bench;
    call = () => handler.postMessage("x");
  }

  const now = () => performance.now();
  // Spins until the clock moves; gives the value it moved from, the value it moved to and the turns.
  const spinToEdge = () => {
    const from = now();
    let to,
      turns = 0;
    while ((to = now()) === from) turns++;
    return { from, to, turns };
  };
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  // The clock's step (1 ms, or 20 µs in an isolated page) and the spin turns one step takes, kept
  // as the median of the recent uninterrupted steps so a preempted spin does not skew them.
  const steps = [],
    recent = [];
  for (let i = 0; i < 15; i++) {
    spinToEdge();
    const s = spinToEdge();
    steps.push(s.to - s.from);
    recent.push(s.turns);
  }
  const step = median(steps);
  const turnsPerStep = () => median(recent);
  const turnsPerTick = [];
  // Each round trip starts on an edge; after it the spin to the next edge tells how far into its
  // step the answer came. The step that follows samples the machine's speed afresh and ends on the
  // edge the next round trip starts from.
  const run = async (count, samples) => {
    let start = spinToEdge().to;
    for (let i = 0; i < count; i++) {
      await call();
      const rest = spinToEdge();
      const full = spinToEdge();
      if (Math.abs(full.to - full.from - step) < step / 2) {
        recent.push(full.turns);
        if (recent.length > 15) recent.shift();
      }
      const answered = rest.from + step * (1 - Math.min(1, rest.turns / turnsPerStep()));
      if (samples) {
        samples.push(answered - start);
        turnsPerTick.push(full.turns);
      }
      start = full.to;
    }
  };

  await run(warmup, null);
  const samples = [];
  await run(timed, samples);

  const block = Math.min(timed, 500);
  const blockStart = now();
  for (let i = 0; i < block; i++) await call();
  const plainMean = (now() - blockStart) / block;
  return { mode, warmup, timed, turnsPerTick: median(turnsPerTick), plainMeanMs: plainMean, samplesMs: samples };
}
