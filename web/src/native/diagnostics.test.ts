import { beforeEach, describe, expect, it } from "vitest";
import { describeError, installFrontendDiagnostics, recordDiagnostic } from "./diagnostics";

const list = () => window.__VASK_DIAGNOSTIC_EVENTS__ ?? [];

beforeEach(() => {
  delete window.__VASK_DIAGNOSTIC_EVENTS__;
});

describe("describeError", () => {
  const withStack = (error: Error, stack: string | undefined) => {
    error.stack = stack;
    return error;
  };
  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each([
    ["an error without a stack", withStack(new TypeError("bad input"), undefined), "TypeError: bad input"],
    ["an error without a message", withStack(new Error(""), undefined), "Error: fallback"],
    [
      "a stack that holds the message",
      withStack(new Error("boom"), "Error: boom\n    at f (a.js:1)"),
      "Error: boom\n    at f (a.js:1)",
    ],
    [
      "a stack without the message",
      withStack(new RangeError("late"), "    at g (b.js:2)"),
      "RangeError: late\n    at g (b.js:2)",
    ],
    ["a text", "plain words", "plain words"],
    ["nothing", undefined, "fallback"],
    ["null", null, "fallback"],
    ["an object", { code: 7 }, '{"code":7}'],
    ["a function (no JSON form)", () => 1, "fallback"],
    ["a circular object", circular, "[object Object]"],
    ["a number", 42, "42"],
  ])("%s", (_name, value, expected) => {
    expect(describeError(value, "fallback")).toBe(expected);
  });

  it("names a nameless error Error", () => {
    const error = new Error("x");
    error.name = "";
    error.stack = undefined;
    expect(describeError(error, "f")).toBe("Error: x");
  });
});

describe("the diagnostics list", () => {
  it("keeps the 40 newest entries, oldest first", () => {
    for (let i = 1; i <= 41; i++) recordDiagnostic(`event ${i}`, "info", "daemon");
    expect(list()).toHaveLength(40);
    expect(list()[0].message).toBe("event 2");
    expect(list()[39]).toMatchObject({ message: "event 41", level: "info", service: "daemon" });
  });

  it("cuts long messages to 4,000 characters plus an ellipsis and defaults to a frontend error", () => {
    recordDiagnostic("x".repeat(5000));
    recordDiagnostic("y".repeat(4000));
    expect(list()[0]).toMatchObject({ level: "error", service: "frontend", message: `${"x".repeat(4000)}...` });
    expect(list()[1].message).toHaveLength(4000);
    expect(typeof list()[0].timestamp).toBe("number");
  });

  it("records uncaught errors and unhandled rejections once, however often it is installed", () => {
    installFrontendDiagnostics();
    installFrontendDiagnostics();
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = undefined;
    window.dispatchEvent(rejection);
    expect(list().map((e) => e.message)).toEqual(["Script error.", "Unhandled promise rejection"]);
    expect(window.__VASK_FRONTEND_DIAGNOSTICS_INSTALLED__).toBe(true);
  });
});
