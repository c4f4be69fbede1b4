// The bridge probe: each button sends one request to the host page, and every message that
// arrives is listed with its origin, so a test can read the whole conversation off the page.
(() => {
  const params = new URLSearchParams(location.search);
  const host = params.get("__vask_host");
  const log = document.getElementById("log");
  const received = [];
  let next = 1;
  let picked = null;

  const fact = (name, value) => {
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.id = `fact-${name}`;
    dd.textContent = String(value);
    document.getElementById("facts").append(dt, dd);
  };
  fact("origin", location.origin);
  fact("host", host ?? "");
  fact("secure", window.isSecureContext);
  fact("shellApi", typeof window.__VASK_SHELL__);
  fact("webkitHandlers", typeof window.webkit?.messageHandlers);

  const note = (entry) => {
    received.push(entry);
    const li = document.createElement("li");
    li.textContent = JSON.stringify(entry);
    log.append(li);
  };

  window.addEventListener("message", (event) => {
    note({ origin: event.origin, data: event.data });
    if (event.data?.type === "vask:fs:dialog:result" && typeof event.data.path === "string") picked = event.data.path;
  });

  const send = (message) => window.parent.postMessage(message, host || "*");
  const request = (type, fields = {}) => send({ type, requestId: `probe-${next++}`, ...fields });
  const on = (id, action) => document.getElementById(id).addEventListener("click", action);

  on("theme", () => send({ type: "vask.theme.query" }));
  on("link-pending", () => request("vask:app-link:request", { operation: "pending", params: {} }));
  on("link-open", () =>
    request("vask:app-link:request", { operation: "open", params: { href: "vask-app://Bridge_Probe.1/open?b=2&a=1" } }),
  );
  on("cloud", () => send({ type: "vask:cloud:requestConfig" }));
  on("pick-file", () =>
    request("vask:fs:dialog", { mode: "pick-file", title: "探针选择文件", defaultPath: null, filters: null }),
  );
  on("read-picked", () => request("vask:fs:read", { path: picked ?? "" }));
  on("read-path", () => request("vask:fs:read", { path: document.getElementById("path").value }));
  on("friends", () => request("vask:friends:pick", { note: "探针" }));
  on("capabilities", () => request("vask:native-view", { operation: "capabilities", data: {} }));
  on("settings", () => send({ type: "vask:openProviderSettings", pluginId: "Bridge_Probe.1" }));
  on("microphone", async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      stream.getTracks().forEach((track) => track.stop());
      note({ origin: "local", data: { type: "microphone", result: "granted" } });
    } catch (error) {
      note({ origin: "local", data: { type: "microphone", error: error?.name ?? String(error) } });
    }
  });

  window.__probe = {
    received,
    get picked() {
      return picked;
    },
  };
})();
