import { expect, it } from "vitest";
import { micErrorKey } from "./micErrors";

it.each([
  ["NotAllowedError", "session.micDenied"],
  ["PermissionDeniedError", "session.micDenied"],
  ["NotFoundError", "session.micMissing"],
  ["DevicesNotFoundError", "session.micMissing"],
  ["NotReadableError", "session.micBusy"],
  ["TrackStartError", "session.micBusy"],
  ["OverconstrainedError", "session.micUnavailable"],
  ["AbortError", "session.micUnavailable"],
  ["toString", "session.micUnavailable"],
])("a %s tells the user %s", (name, key) => {
  expect(micErrorKey(new DOMException("", name))).toBe(key);
});

it.each([[new TypeError("mediaDevices is undefined")], [undefined], ["NotAllowedError"], [{ name: 3 }]])(
  "anything else (%s) is unavailable",
  (error) => {
    expect(micErrorKey(error)).toBe("session.micUnavailable");
  },
);
