import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { AuthRequestError } from "../services/cloud/errors";
import { systemClock } from "../shared/clock";
import { LOGIN_WINDOW_NAME, RATE_LIMIT_HINT, runLogin } from "./loginFlow";

const mocks = vi.hoisted(() => ({
  refresh: vi.fn(async () => "token-1"),
  initDesktopSession: vi.fn(),
  openExternal: vi.fn(async () => "system"),
  authClient: {
    login: vi.fn(async (_hint: string, _source: string) => ({
      url: "http://127.0.0.1:23478/auth/login-page?state=S1",
      state: "S1",
    })),
    getAuthStatus: vi.fn(async (_state?: string): Promise<unknown> => ({ logged_in: false })),
    callbacks: [] as Array<(payload: unknown) => void>,
    listenDesktopAuthCallback: vi.fn(async (cb: (payload: unknown) => void) => {
      mocks.authClient.callbacks.push(cb);
      return () => void mocks.authClient.callbacks.splice(mocks.authClient.callbacks.indexOf(cb), 1);
    }),
  },
}));
vi.mock("../native/operations", () => ({ openExternal: mocks.openExternal }));

const deps = {
  client: { ...mocks.authClient, initDesktopSession: mocks.initDesktopSession },
  tokens: { refresh: mocks.refresh },
  clock: systemClock,
};

const status = mocks.authClient.getAuthStatus;
const tooMany = () => new AuthRequestError({ status: 429, message: "slow down", retryAfter: 1, targetKind: "daemon" });

/** The virtual times (ms from the start) at which the daemon was asked for the status. */
function recordPolls(): number[] {
  const start = Date.now();
  const at: number[] = [];
  status.mockImplementation(async () => {
    at.push(Date.now() - start);
    return { logged_in: false };
  });
  return at;
}

let shell: ReturnType<typeof installFakeShell>;
let pendingLink: unknown = null;

beforeEach(() => {
  vi.useFakeTimers();
  pendingLink = null;
  shell = installFakeShell({
    get_pending_auth_deep_link: () => pendingLink,
    desktop_focus_main_window: () => null,
  });
});
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
  vi.clearAllMocks();
  vi.unstubAllGlobals();
  mocks.authClient.callbacks.length = 0;
  status.mockReset();
  status.mockImplementation(async () => ({ logged_in: false }));
});

describe("login inside the shell", () => {
  it("opens the login page, polls with the state, adopts the session, refreshes and focuses the window", async () => {
    status
      .mockResolvedValueOnce({ logged_in: false })
      .mockResolvedValueOnce({ logged_in: true, session_token: "sess-9" });
    const done = runLogin(deps);
    await vi.advanceTimersByTimeAsync(1_500);
    await expect(done).resolves.toBe("signed-in");
    expect(mocks.authClient.login).toHaveBeenCalledWith("", "desktop");
    expect(mocks.openExternal).toHaveBeenCalledWith("http://127.0.0.1:23478/auth/login-page?state=S1");
    expect(status.mock.calls).toEqual([["S1"], ["S1"]]);
    expect(mocks.initDesktopSession).toHaveBeenCalledWith("sess-9");
    expect(mocks.refresh).toHaveBeenCalledTimes(1);
    expect(shell.invoke).toHaveBeenCalledWith("desktop_focus_main_window");
    expect(mocks.authClient.callbacks).toHaveLength(0); // stopped listening
  });

  it("backs off on 429 past Retry-After (2 s, 4 s, 8 s) and shows the busy hint from the second", async () => {
    const start = Date.now();
    const at: number[] = [];
    status.mockImplementation(async () => {
      at.push(Date.now() - start);
      if (at.length <= 3) throw tooMany();
      return { logged_in: true };
    });
    const hints: Array<string | null> = [];
    const done = runLogin(deps, { onHint: (h) => hints.push(h) });
    await vi.advanceTimersByTimeAsync(14_000);
    await expect(done).resolves.toBe("signed-in");
    expect(at).toEqual([0, 2_000, 6_000, 14_000]);
    expect(hints).toEqual([RATE_LIMIT_HINT, RATE_LIMIT_HINT, null]);
  });

  it("waits 5 s for a 429 without Retry-After, caps the back-off at 15 s, and resets it after an answer", async () => {
    const start = Date.now();
    const at: number[] = [];
    const plan = ["429", "429", "429", "429", "429", "ok", "429", "done"];
    status.mockImplementation(async () => {
      at.push(Date.now() - start);
      const step = plan[at.length - 1];
      if (step === "429") throw new AuthRequestError({ status: 429, message: "", targetKind: "daemon" });
      return { logged_in: step === "done" };
    });
    const done = runLogin(deps);
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(done).resolves.toBe("signed-in");
    // waits: max(5 s, 2 s), max(5, 4), 8, 15 (capped), 15, then 1.5 s after the answer, then 5 s again
    expect(at).toEqual([0, 5_000, 10_000, 18_000, 33_000, 48_000, 49_500, 54_500]);
  });

  it("a callback for another login's state does not cut the wait short; one without a state does", async () => {
    const at = recordPolls();
    const done = runLogin(deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(at).toEqual([0]);
    mocks.authClient.callbacks.forEach((cb) => cb({ url: "vask://auth/callback?state=S0", state: "S0" }));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(at).toEqual([0]);
    mocks.authClient.callbacks.forEach((cb) => cb({ url: "vask://auth/callback" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(at).toEqual([0, 1_000]);
    status.mockResolvedValue({ logged_in: true });
    mocks.authClient.callbacks.forEach((cb) => cb({ url: "vask://auth/callback?state=S1", state: "S1" }));
    await vi.advanceTimersByTimeAsync(0);
    await expect(done).resolves.toBe("signed-in");
  });

  it("a callback that arrived before the page listened (the pending link) ends the first wait", async () => {
    pendingLink = { url: "vask://auth/callback?state=S1", state: "S1" };
    const at = recordPolls();
    const done = runLogin(deps);
    done.catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.invoke).toHaveBeenCalledWith("get_pending_auth_deep_link");
    expect(at).toEqual([0, 0]);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(at).toEqual([0, 0, 1_500]);
  });

  it("gives up after 120 s", async () => {
    const at = recordPolls();
    const done = runLogin(deps);
    const outcome = expect(done).rejects.toThrow("登录超时，请重新尝试");
    await vi.advanceTimersByTimeAsync(120_000);
    await outcome;
    expect(at.at(-1)).toBeLessThan(120_000);
    expect(at.length).toBe(80);
  });

  it.each([
    ["an answer with an error", () => status.mockResolvedValue({ error: "授权被拒绝" }), "授权被拒绝"],
    ["a browser that cannot be opened", () => mocks.openExternal.mockResolvedValueOnce("failed"), "无法打开登录授权页"],
    [
      "a refresh that fails",
      () => {
        status.mockResolvedValue({ logged_in: true });
        mocks.refresh.mockRejectedValueOnce(new Error("refresh_empty"));
      },
      "refresh_empty",
    ],
  ])("fails on %s", async (_name, arrange, message) => {
    arrange();
    const done = runLogin(deps);
    const outcome = expect(done).rejects.toThrow(message);
    await vi.advanceTimersByTimeAsync(0);
    await outcome;
  });

  it("ignores other failures while polling", async () => {
    status
      .mockRejectedValueOnce(
        new AuthRequestError({ status: 0, message: "down", code: "network_error", targetKind: "daemon" }),
      )
      .mockResolvedValueOnce({ logged_in: true });
    const done = runLogin(deps);
    await vi.advanceTimersByTimeAsync(1_500);
    await expect(done).resolves.toBe("signed-in");
  });
});

describe("login in a browser", () => {
  function fakePopup() {
    return {
      closed: false,
      location: { href: "" },
      focus: vi.fn(),
      close: vi.fn(function (this: { closed: boolean }) {
        this.closed = true;
      }),
    };
  }

  it("loads the login page in a 500 × 700 window, polls without a state and closes it", async () => {
    removeFakeShell();
    const popup = fakePopup();
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    status
      .mockResolvedValueOnce({ logged_in: false })
      .mockResolvedValueOnce({ logged_in: true, session_token: "ignored" });
    const done = runLogin(deps);
    await vi.advanceTimersByTimeAsync(1_500);
    await expect(done).resolves.toBe("signed-in");
    expect(open).toHaveBeenCalledWith("", LOGIN_WINDOW_NAME, "width=500,height=700");
    expect(mocks.authClient.login).toHaveBeenCalledWith("", "web");
    expect(popup.location.href).toBe("http://127.0.0.1:23478/auth/login-page?state=S1");
    expect(popup.focus).toHaveBeenCalled();
    expect(status.mock.calls).toEqual([[undefined], [undefined]]);
    expect(mocks.initDesktopSession).not.toHaveBeenCalled();
    expect(popup.close).toHaveBeenCalled();
    expect(mocks.authClient.listenDesktopAuthCallback).not.toHaveBeenCalled();
  });

  it("fails when the user closes the login window", async () => {
    removeFakeShell();
    const popup = fakePopup();
    vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    const done = runLogin(deps);
    const outcome = expect(done).rejects.toThrow("登录窗口已关闭，请重新登录");
    await vi.advanceTimersByTimeAsync(0);
    popup.closed = true;
    await vi.advanceTimersByTimeAsync(1_500);
    await outcome;
  });

  it("sends this page to the login page when the window is blocked", async () => {
    removeFakeShell();
    vi.spyOn(window, "open").mockReturnValue(null);
    const assign = vi.fn();
    vi.stubGlobal("location", { ...window.location, assign });
    await expect(runLogin(deps)).resolves.toBe("navigated");
    expect(assign).toHaveBeenCalledWith("http://127.0.0.1:23478/auth/login-page?state=S1");
    expect(status).not.toHaveBeenCalled();
  });
});
