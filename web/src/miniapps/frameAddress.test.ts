import { describe, expect, it } from "vitest";
import { appLabel, assignFrameLabels, frameAddress, frameTargetOrigin } from "./frameAddress";

const page = (origin: string) => ({ origin, appOrigin: "vask-ui://localhost", appHost: "vask-ui.localhost" });

describe("frame address", () => {
  it.each([
    ["My_App.2", "http://127.0.0.1:7700", "http://my-app-2.localhost:7700/ext/My_App.2/ui/index.html"],
    ["a__b", "http://localhost:7700", "http://a-b.localhost:7700/ext/a__b/ui/index.html"],
    ["a-_b", "http://[::1]:7700/", "http://a--b.localhost:7700/ext/a-_b/ui/index.html"],
    ["probe", "http://daemon.example:7700", "http://daemon.example:7700/ext/probe/ui/index.html"],
  ])("%s on %s", (id, base, expected) => {
    expect(frameAddress(id, base, undefined)).toEqual({ ok: true, url: expected });
  });

  it("swaps the page for its mobile form", () => {
    expect(frameAddress("p", "http://127.0.0.1:1", undefined, true)).toEqual({
      ok: true,
      url: "http://p.localhost:1/ext/p/ui-mobile/index.html",
    });
  });

  it.each([
    ["vask-ui://localhost", "vask-ui://localhost"],
    ["http://localhost:5173", "http://localhost:5173"],
    ["https://127.0.0.1", "https://127.0.0.1"],
    ["http://[::1]:8080", "http://[::1]:8080"],
    ["http://vask-ui.localhost", "http://vask-ui.localhost"],
    ["http://evil.example", undefined],
    ["http://user:pw@localhost:1", undefined],
    ["file://", undefined],
    ["null", undefined],
  ])("the host page %s is passed as %s", (origin, expected) => {
    const made = frameAddress("p", "http://127.0.0.1:1", page(origin));
    if (!made.ok) throw new Error(made.reason);
    expect(new URL(made.url).searchParams.get("__vask_host") ?? undefined).toBe(expected);
  });

  it.each(["xn--zz", "../x", "", "a/b", "-a"])("%j gets no address and does not throw", (id) => {
    expect(frameAddress(id, "http://127.0.0.1:1", undefined).ok).toBe(false);
  });

  it("labels follow the daemon's rule", () => {
    expect(appLabel("Bridge_Probe.1")).toBe("bridge-probe-1");
  });
});

describe("target origin", () => {
  it.each([
    ["http://p.localhost:7/ext/p/ui/index.html", "http://127.0.0.1:7", "http://p.localhost:7"],
    ["about:blank", "http://127.0.0.1:7", "http://127.0.0.1:7"],
    ["", "not a url", null],
  ])("%j with daemon %s → %s", (src, daemon, expected) => {
    expect(frameTargetOrigin(src, daemon)).toBe(expected);
  });
});

describe("colliding labels", () => {
  it("frames only the first installed of two ids sharing a label and names both in the refusal", () => {
    const { framed, refused } = assignFrameLabels([
      { id: "a.b", installedAt: "2026-02-01T00:00:00Z" },
      { id: "a_b", installedAt: "2026-01-01T00:00:00Z" },
      { id: "c", installedAt: 5 },
    ]);
    expect([...framed].sort()).toEqual(["a_b", "c"]);
    expect(refused.get("a.b")).toMatch(/"a\.b".*"a_b"/);
  });

  it("falls back to the id when install times are equal or missing", () => {
    const { framed, refused } = assignFrameLabels([{ id: "a_b" }, { id: "a.b" }]);
    expect([...framed]).toEqual(["a.b"]);
    expect([...refused.keys()]).toEqual(["a_b"]);
  });
});
