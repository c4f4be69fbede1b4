export type WindowPlatform = "macos" | "windows" | "linux" | "unknown";

export function detectWindowPlatform(platform: string, userAgent: string): WindowPlatform {
  const text = `${platform} ${userAgent}`.toLowerCase();
  if (text.includes("mac") || text.includes("darwin")) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("linux") || text.includes("x11")) return "linux";
  return "unknown";
}

/** Re-reads the window state now, on the next frame and 80, 240 and 600 ms later; a new trigger restarts it. */
export function createRefreshSchedule(refresh: () => void): { trigger(): void; cancel(): void } {
  let timers: ReturnType<typeof setTimeout>[] = [];
  let frame: number | undefined;
  const cancel = () => {
    for (const timer of timers) clearTimeout(timer);
    timers = [];
    if (frame !== undefined) cancelAnimationFrame(frame);
    frame = undefined;
  };
  return {
    trigger() {
      cancel();
      refresh();
      frame = requestAnimationFrame(() => {
        frame = undefined;
        refresh();
      });
      timers = [80, 240, 600].map((ms) => setTimeout(refresh, ms));
    },
    cancel,
  };
}
