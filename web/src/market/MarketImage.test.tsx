import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JSX } from "solid-js";
import { createDaemonImageLoader, parseMarketAssetUrl } from "../services/daemon/daemonImage";
import { stubFetch } from "../test-support/stubFetch";
import { AppIcon } from "./AppIcon";
import { MarketImage, type MarketImageState } from "./MarketImage";
import { ImageLoaderProvider } from "./imageLoader";

const DAEMON = "http://127.0.0.1:23480";
let dispose: (() => void) | undefined;

beforeEach(() => {
  window.__VASK_DESKTOP__ = { daemonUrl: DAEMON };
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  delete window.__VASK_DESKTOP__;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("marketplace asset URLs", () => {
  it.each([
    ["https://market.example/api/plugins/abc/screenshots/2", { id: "abc", kind: "screenshots", n: 2 }],
    ["https://market.example/v2/api/plugins/abc/icon", { id: "abc", kind: "icon", n: 0 }],
    ["/api/plugins/My_App.2/icon/", { id: "My_App.2", kind: "icon", n: 0 }],
    ["https://market.example/api/plugins/abc/icon/large", undefined],
    ["https://market.example/api/plugins/abc/banner/1", undefined],
    ["https://market.example/api/plugins/%2e%2e/icon", undefined],
    ["https://cdn.example/abc/icon.png", undefined],
  ])("%s", (url, asset) => {
    expect(parseMarketAssetUrl(url)).toEqual(asset);
  });
});

function deferred() {
  let resolve!: (response: Response) => void;
  const promise = new Promise<Response>((r) => (resolve = r));
  return { promise, resolve };
}

const png = () => new Response(new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" }));
const flush = () => new Promise((r) => setTimeout(r, 0));
const withLoader = (view: () => JSX.Element) => () => (
  <ImageLoaderProvider value={createDaemonImageLoader()}>{view()}</ImageLoaderProvider>
);

describe("the marketplace image", () => {
  it("a new source ends the running fetch: its late answer is never shown, and object URLs are revoked", async () => {
    const answers = [deferred(), deferred()];
    const { sent } = stubFetch((_, i) => answers[i].promise);
    const created: string[] = [];
    let count = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
      const url = `blob:${DAEMON}/img-${++count}`;
      created.push(url);
      return url;
    });
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const states: MarketImageState[] = [];
    const errors = vi.fn();
    const [src, setSrc] = createSignal<string | undefined>("https://market.example/api/plugins/abc/screenshots/2");
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      withLoader(() => <MarketImage src={src()} onStateChange={(s) => states.push(s)} onError={errors} />),
      host,
    );
    const img = host.querySelector("img")!;
    await flush();
    expect(sent.map((r) => r.path)).toEqual(["/ext/market/asset/abc/screenshots/2"]);

    answers[0].resolve(png());
    await flush();
    expect(img.getAttribute("src")).toBe(created[0]);
    expect(img.style.visibility).toBe("hidden");

    setSrc("https://market.example/api/plugins/abc/icon");
    expect(revoke).toHaveBeenCalledWith(created[0]);
    expect(img.getAttribute("src")).toBeNull();
    await flush();
    expect(sent.map((r) => r.path)).toEqual(["/ext/market/asset/abc/screenshots/2", "/ext/market/asset/abc/icon/0"]);

    setSrc("https://cdn.example/pic.png");
    expect(sent[1].signal?.aborted).toBe(true);
    expect(img.getAttribute("src")).toBe("https://cdn.example/pic.png");
    answers[1].resolve(png());
    await flush();
    expect(created).toHaveLength(1);
    expect(img.getAttribute("src")).toBe("https://cdn.example/pic.png");

    img.dispatchEvent(new Event("error"));
    expect(img.getAttribute("src")).toBeNull();
    expect(img.dataset.marketImageState).toBe("failed");
    expect(states).toEqual(["loading", "loading", "loading", "failed"]);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(sent.every((r) => r.url.startsWith(DAEMON) || r.url.startsWith("https://cdn"))).toBe(true);

    setSrc(undefined);
    expect(img.dataset.marketImageState).toBe("empty");
  });

  it("a failed status fails the run; the app icon then shows its glyph, and tries again for a new URL", async () => {
    stubFetch(() => new Response("", { status: 404 }));
    const [url, setUrl] = createSignal("https://market.example/api/plugins/abc/icon");
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      withLoader(() => <AppIcon iconUrl={url()} installed={false} />),
      host,
    );
    const icon = host.querySelector<HTMLElement>(".vask-blank-app-icon")!;
    expect(icon.getAttribute("aria-hidden")).toBe("true");
    expect(icon.style.opacity).toBe("0.6");
    await flush();
    expect([icon.querySelector("img"), icon.querySelector("svg")?.tagName.toLowerCase()]).toEqual([null, "svg"]);

    setUrl("https://market.example/api/plugins/other/icon");
    expect(icon.querySelector("img.vask-plugin-icon-img")).not.toBeNull();
  });

  it("an installed app's icon comes from the daemon with the local token's fetch", async () => {
    const { sent } = stubFetch(() => png());
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:icon");
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      withLoader(() => (
        <AppIcon plugin={{ manifest: { id: "Bridge_Probe.1", name: "probe" }, status: "background" }} />
      )),
      host,
    );
    await flush();
    expect(sent.map((r) => r.url)).toEqual([`${DAEMON}/ext/Bridge_Probe.1/icon`]);
    expect(host.querySelector("img")?.getAttribute("src")).toBe("blob:icon");
  });
});
