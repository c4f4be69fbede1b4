// A changelog arrives as plain text with a little markdown; only headings and list items are read
// from it, everything else stays text.

export interface ChangelogLine {
  kind: "heading" | "item" | "paragraph";
  text: string;
}

export function changelogLines(changelog: unknown): ChangelogLine[] {
  if (typeof changelog !== "string") return [];
  return changelog
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(Boolean)
    .map((line): ChangelogLine => {
      const heading = /^#{1,6} (.*)$/.exec(line);
      if (heading) return { kind: "heading", text: heading[1].trim() };
      const item = /^[-*] (.*)$/.exec(line);
      if (item) return { kind: "item", text: item[1].trim() };
      return { kind: "paragraph", text: line };
    });
}
