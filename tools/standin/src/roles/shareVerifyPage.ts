import type { Service } from "../service.js";

// The daemon's local page that confirms a device share or a manual device grant. A real daemon asks for the account password
// or an SMS code there; the stand-in asks for one click. The token travels in the link's fragment,
// which a browser never sends, so the page posts it back itself, and so does the `xdg-open` shim
// (scripts/dev-bin) where no browser runs.

const PAGE = `<!doctype html><html lang="zh"><head><meta charset="utf-8">
<title>确认设备授权 · Confirm device access</title>
<style>body{font-family:system-ui,sans-serif;max-width:32rem;margin:15vh auto;text-align:center;color:#1f2937}
button{font:inherit;padding:.5rem 1.5rem;border-radius:.5rem;border:0;background:#2563eb;color:#fff;cursor:pointer}</style>
</head><body><h1>确认设备授权 · Confirm device access</h1>
<p id="hint">请确认这一步是你本人发起的。Confirm that you started this step.</p>
<button id="confirm" type="button">确认 · Confirm</button>
<script>
const button = document.getElementById("confirm");
const hint = document.getElementById("hint");
button.addEventListener("click", async () => {
  button.disabled = true;
  const answer = await fetch("/share/verify", {
    method: "POST",
    headers: { "content-type": "text/plain" },
    body: JSON.stringify({ token: location.hash.slice(1) }),
  }).catch(() => null);
  hint.textContent = answer && answer.ok
    ? "已确认，可以关闭此页面。Confirmed. You can close this page."
    : "链接已失效，请在 Vask 中重试。This link is no longer valid. Try again in Vask.";
});
</script></body></html>`;

/** `confirm` completes the pending share whose token it is given; false when there is none. */
export function registerShareVerifyPage(service: Service, confirm: (token: string) => boolean): void {
  service
    .route("GET", "/", () => ({ status: 200, text: PAGE, headers: { "content-type": "text/html; charset=utf-8" } }))
    .route("POST", "/share/verify", (req) => {
      const token = (req.body as { token?: unknown } | undefined)?.token;
      const ok = typeof token === "string" && /^[A-Za-z0-9_-]{43}$/.test(token) && confirm(token);
      return { status: ok ? 200 : 404, json: { ok } };
    });
}
