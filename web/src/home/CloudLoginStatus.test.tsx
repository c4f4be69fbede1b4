import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TEXT_TABLES } from "../i18n";
import type { AuthIssue } from "../auth/guardState";
import { CloudLoginStatus } from "./CloudLoginStatus";

const zh = TEXT_TABLES.zh;
let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

describe("the home's cloud sign-in status", () => {
  it("tells a session of another environment from an expired one, offers signing in again, and goes with the issue", () => {
    const [issue, setIssue] = createSignal<AuthIssue | null>({ state: "cloud_env_mismatch" });
    const reauthenticate = vi.fn();
    const host = document.body.appendChild(document.createElement("div"));
    dispose = render(() => <CloudLoginStatus issue={issue()} reauthenticate={reauthenticate} />, host);
    const line = () => host.querySelector("[data-home-cloud-login-status]");
    expect(line()!.textContent).toBe(
      `${zh["home.cloudLogin.mismatch"]}· ${zh["home.cloudLogin.impact"]}${zh["home.cloudLogin.reauthenticate"]}`,
    );
    setIssue({ state: "cloud_jwt_expired" });
    expect(line()!.textContent).toContain(zh["home.cloudLogin.expired"]);
    line()!.querySelector("button")!.click();
    expect(reauthenticate).toHaveBeenCalledTimes(1);
    setIssue(null);
    expect(line()).toBeNull();
  });
});
