// The daemon answers a share with the link of its own confirmation page, which we hand to the
// system browser. Only that exact form is opened: a link elsewhere, with credentials, a path or a
// query could be made to carry the user's approval to another page.

const FRAGMENT = /^#[A-Za-z0-9_-]{43}$/;

export function isVerificationUrl(value: unknown): value is string {
  // Checked on the text as well: the parser drops an empty query and an empty user name.
  if (typeof value !== "string" || /[?@]/.test(value.split("#")[0])) return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return (
    url.protocol === "http:" &&
    url.hostname === "localhost" &&
    url.port !== "" &&
    url.username === "" &&
    url.password === "" &&
    url.pathname === "/" &&
    url.search === "" &&
    FRAGMENT.test(url.hash)
  );
}
