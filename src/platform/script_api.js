// Injected at document start into the top frame of app-origin pages. The placeholders are filled
// per web view by the shell. The secret stays inside this closure: frames of other origins can
// reach the message handler but cannot produce a message the shell accepts.
(() => {
  "use strict";
  const names = @NAMES@;
  if (window[names.scriptGlobal]) return;
  const secret = "@SECRET@";
  const label = @LABEL@;
  const operations = @OPERATIONS@;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[names.messageHandler];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);

  // The shell answers through the reply's error channel, the message being its JSON envelope
  // ({"ok": value} or {"err": text}); a rejection that carries no envelope is WebKit's own.
  const settle = (failure) => {
    const text = typeof failure === "string" ? failure : failure && failure.message;
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      throw failure;
    }
    if (answer === null || typeof answer !== "object") throw failure;
    if (Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
    if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
    throw failure;
  };
  const call = (kind, name, args) =>
    post(JSON.stringify({ k: secret, t: kind, c: name, a: args === undefined ? {} : args })).then(
      () => Promise.reject(new Error("the shell answered without an envelope")),
      settle,
    );

  const listeners = new Map();
  let nextId = 1;
  const listen = (event, fn) => {
    if (typeof fn !== "function") return Promise.reject("listen: handler must be a function");
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, fn);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(id);
    });
  };
  Object.defineProperty(window, names.eventGlobal, {
    value: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const fn of [...set.values()]) {
        try {
          fn({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });

  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  const win = { label };
  for (const op of operations) {
    win[camel(op)] = (...args) => call("window", op, { args });
  }
  win.onResized = (fn) => listen(names.windowEvents.resized, (e) => fn(e.payload));
  win.onScaleChanged = (fn) => listen(names.windowEvents.scaleChanged, (e) => fn(e.payload));
  win.onFocusChanged = (fn) => listen(names.windowEvents.focusChanged, (e) => fn(e.payload));
  Object.freeze(win);

  const shell = Object.freeze({
    invoke: (command, args) => call("invoke", String(command), args),
    listen,
    emit: (event, payload) => call("emit", String(event), { payload: payload === undefined ? null : payload }),
    emitTo: (target, event, payload) =>
      call("emitTo", String(event), { label: String(target), payload: payload === undefined ? null : payload }),
    window: win,
  });
  Object.defineProperty(window, names.scriptGlobal, { value: shell, enumerable: true });

  // Drag regions: a left press on an element that carries the attribute moves the window, a double
  // click toggles maximize. Only the element itself counts, so buttons inside a bar stay clickable.
  document.addEventListener(
    "mousedown",
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(names.dragRegionAttribute)) return;
      e.preventDefault();
      if (e.detail === 2) call("window", "internal_toggle_maximize", { args: [] }).catch(() => {});
      else if (e.detail === 1) call("window", "start_dragging", { args: [] }).catch(() => {});
    },
    true,
  );
})();
