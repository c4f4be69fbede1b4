import { type JSX, Show, createSignal, onCleanup, onMount } from "solid-js";
import {
  SPLASH_EXIT_MS,
  SPLASH_LIMIT_MS,
  chooseStartupVideo,
  loadStartupClip,
  markSplashSeen,
  splashAlreadySeen,
  splashVolume,
} from "./startupVideo";

function startsDone(): boolean {
  return window.__VASK_STARTUP_VIDEO_SKIPPED__ === true || splashAlreadySeen();
}

/**
 * The startup splash inside the interface: it takes over from the page's preload splash when that
 * one runs, else plays a clip of its own. `onDone` fires once it has gone.
 */
export function InAppSplash(props: { onDone: () => void }) {
  const preload = document.getElementById("vask-preload-splash");
  const pending = window.__VASK_STARTUP_VIDEO_PROMISE__;
  const [ready, setReady] = createSignal(false);
  const [exiting, setExiting] = createSignal(false);
  // A preload splash still on screen is followed to its end even when it has already written its
  // "seen" mark (the interface can mount after the splash's limit on a slow start): only its end
  // removes it.
  const preloadRunning = Boolean(preload && pending) && window.__VASK_STARTUP_VIDEO_SKIPPED__ !== true;
  const failedBoot = new URLSearchParams(window.location.search).has("error");
  const mode = failedBoot ? "done" : preloadRunning ? "preload" : startsDone() ? "done" : "own";
  const own = mode === "own" ? (window.__VASK_STARTUP_VIDEO_SRC__ ?? chooseStartupVideo()) : undefined;
  let video: HTMLVideoElement | undefined;
  let finished = false;
  let frame: number | undefined;
  let limit: ReturnType<typeof setTimeout> | undefined;
  let exitTimer: ReturnType<typeof setTimeout> | undefined;
  let objectUrl: string | undefined;

  const finish = () => {
    if (finished) return;
    finished = true;
    if (frame !== undefined) cancelAnimationFrame(frame);
    if (limit !== undefined) clearTimeout(limit);
    if (video) video.volume = 0;
    markSplashSeen();
    setExiting(true);
    exitTimer = setTimeout(() => {
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      props.onDone();
    }, SPLASH_EXIT_MS);
  };

  const fade = () => {
    frame = undefined;
    if (finished || !video) return;
    if (!video.paused && !video.muted && Number.isFinite(video.duration) && video.duration > 0)
      video.volume = splashVolume(video.duration, video.currentTime);
    frame = requestAnimationFrame(fade);
  };

  onMount(() => {
    if (mode === "done") {
      preload?.remove();
      props.onDone();
      return;
    }
    if (mode === "preload" && preload && pending) {
      void pending
        .catch(() => undefined)
        .then(() => {
          markSplashSeen();
          preload.remove();
          props.onDone();
        });
      return;
    }
    limit = setTimeout(finish, SPLASH_LIMIT_MS);
    if (!video) {
      finish();
      return;
    }
    const play = () => video!.play();
    loadStartupClip(own!).then((url) => {
      objectUrl = url;
      if (!video || finished) return;
      video.src = url;
      play().then(fade, () => {
        queueMicrotask(() => {
          if (!video || finished) return;
          video.muted = true;
          play().then(fade, finish);
        });
      });
    }, finish);
  });

  onCleanup(() => {
    if (frame !== undefined) cancelAnimationFrame(frame);
    if (limit !== undefined) clearTimeout(limit);
    if (exitTimer !== undefined) clearTimeout(exitTimer);
  });

  return (
    <Show when={own}>
      {(src): JSX.Element => (
        <div class="vask-startup-splash" classList={{ "is-exiting": exiting() }} aria-label="Vask startup">
          <video
            ref={video}
            class="vask-startup-video"
            classList={{ "is-ready": ready() }}
            data-src={src()}
            playsinline
            preload="auto"
            onLoadedData={() => setReady(true)}
            onEnded={finish}
            onError={finish}
          />
          <Show when={!ready()}>
            <div class="vask-preload-loading">
              <div class="vask-preload-spinner" />
            </div>
          </Show>
        </div>
      )}
    </Show>
  );
}
