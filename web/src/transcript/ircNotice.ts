// Messages from other agents arrive as notices wrapped in "<irc>"; they are shown as from the
// sending agent, without the hub's boilerplate lines.

const BOILERPLATE = [
  /^\s*\[hub\]/i,
  /^\s*reply with\b/i,
  /^\s*use the hub tool\b/i,
  /^\s*\(this message was delivered/i,
];

export function cleanIrcMessage(content: string): { from: string; text: string } | null {
  const match = /<irc([^>]*)>([\s\S]*?)<\/irc>/.exec(content);
  if (!match) return null;
  const from = /from="([^"]*)"/.exec(match[1])?.[1] ?? "";
  let body = match[2];
  let sender = from;
  const lead = /^\s*<([^>\s]+)>\s*/.exec(body);
  if (!sender && lead) {
    sender = lead[1];
    body = body.slice(lead[0].length);
  }
  const text = body
    .split("\n")
    .filter((line) => !BOILERPLATE.some((re) => re.test(line)))
    .join("\n")
    .trim();
  return { from: sender, text };
}
