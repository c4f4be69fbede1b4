import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { invokeDesktop } from "./bridge";
import { DESKTOP_COMMANDS } from "./commands";

afterEach(() => removeFakeShell());

describe("invoking a command", () => {
  it("sends a command without arguments bare, and one with arguments with its object", async () => {
    const { invoke } = installFakeShell({ restart_daemon: () => null, desktop_move_popout: () => null });
    await invokeDesktop(DESKTOP_COMMANDS.restartDaemon);
    await invokeDesktop(DESKTOP_COMMANDS.desktopMovePopout, { label: "popout:a", x: 1, y: 2 });
    expect(invoke.mock.calls).toEqual([["restart_daemon"], ["desktop_move_popout", { label: "popout:a", x: 1, y: 2 }]]);
  });
});

// Never run: the type check fails when one of these compiles, that is when the command table stops
// catching a call the shell would refuse before its body runs (a missing or ill-typed argument) or
// an answer read as the wrong type.
export function callsTheTableRefuses(): unknown[] {
  return [
    // @ts-expect-error the URL is required
    invokeDesktop("desktop_open_url"),
    // @ts-expect-error x must be a number
    invokeDesktop("desktop_move_popout", { label: "popout:a", x: "1", y: 2 }),
    // @ts-expect-error the notification needs a body
    invokeDesktop("desktop_notify", { title: "t" }),
    // @ts-expect-error the runtime information takes no arguments
    invokeDesktop("desktop_runtime_info", {}),
    // @ts-expect-error not a command
    invokeDesktop("desktop_teleport"),
    // @ts-expect-error not a dialog mode
    invokeDesktop("desktop_fs_dialog", { mode: "pick-anything" }),
    invokeDesktop("desktop_list_popouts")?.then((labels) => {
      // @ts-expect-error the answer is a list of labels
      labels.toFixed();
    }),
  ];
}
