// @vitest-environment jsdom
// (The sanitizer needs a DOM that parses HTML as browsers do; happy-dom's does not.)
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { preloadLanguage } from "./highlight";
import { IncrementalMarkdown } from "./incremental";
import { loadMath } from "./math";
import { createMarkdownRenderer } from "./render";

const renderer = createMarkdownRenderer(() => ({ codeTheme: "light" }));

function dom(markdown: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = renderer.renderAll(markdown);
  return host;
}

function links(markdown: string) {
  return [...dom(markdown).querySelectorAll("a")].map((a) => ({
    text: a.textContent,
    href: a.getAttribute("href"),
    path: a.dataset.tondPath,
    line: a.dataset.tondLine,
  }));
}

beforeAll(async () => {
  // Drawn with the libraries present, as a reader sees it once they have arrived.
  await Promise.all([loadMath(), preloadLanguage("ts"), preloadLanguage("py")]);
});

describe("paths and addresses in running text", () => {
  it.each([
    [
      "In the text see /usr/local/bin/tool.sh:42.",
      [{ path: "/usr/local/bin/tool.sh", line: "42", text: "/usr/local/bin/tool.sh:42" }],
    ],
    ["a/b alone", []],
    ["/a/b is short, /a/b/c and /tmp/ are not", [{ path: "/a/b/c" }, { path: "/tmp/" }]],
    ["edit src/app.ts:12:4 now", [{ path: "src/app.ts", line: "12" }]],
    ["see ~/notes/todo.md，然后", [{ path: "~/notes/todo.md" }]],
    ["打开 C:\\work\\a.txt。", [{ path: "C:\\work\\a.txt" }]],
    ["open file:///srv/x.log)", [{ path: "file:///srv/x.log" }]],
    ["(see ./lib/util.py)", [{ path: "./lib/util.py" }]],
    // inside words, URLs and version numbers there is no path
    ["and/or 1/2 foo:/a/b/c x/y.", []],
    ["x-y/z.txt", [{ path: "x-y/z.txt" }]],
    ["https://example.com/a/b/c.ts", [{ href: "https://example.com/a/b/c.ts", path: undefined }]],
    ["`src/app.ts:7`", [{ path: "src/app.ts", line: "7" }]],
  ])("%s", (markdown, expected) => {
    expect(links(markdown)).toEqual(expected.map((e) => expect.objectContaining(e)));
  });

  it.each([
    ["链接 https://example.com/a_(b)）。", "https://example.com/a_(b)"],
    ["(https://example.com/x).", "https://example.com/x"],
    ["https://example.com/wiki/A_(b)_c),", "https://example.com/wiki/A_(b)_c"],
    ["见https://example.com/路径", "https://example.com/"],
    ["www.example.com/a!", "http://www.example.com/a"],
    ["mail a.b@example.org.", "mailto:a.b@example.org"],
    ["`https://x.io/a`", "https://x.io/a"],
  ])("%s links %s", (markdown, href) => {
    expect(links(markdown).map((l) => l.href)).toEqual([href]);
  });
});

describe("math", () => {
  it.each([
    ["Two prices: $5 and $6.", 0],
    ["costs $5, or $ x $", 0],
    ["$x^2$ is math", 1],
    ["US$3 but $a$5", 0],
    ["inline \\(a+b\\) too", 1],
  ])("%s has %i formulas", (markdown, count) => {
    expect(dom(markdown).querySelectorAll(".tond-math .katex")).toHaveLength(count);
  });

  it("typesets display blocks and keeps a formula that cannot be typeset readable", () => {
    const block = dom("$$\n\\frac{1}{2}\n$$\n");
    expect(block.querySelector(".tond-math-block .katex-display")).not.toBeNull();
    // MathML survives sanitising, so screen readers get the formula
    expect(block.querySelector(".tond-math-block math")).not.toBeNull();
    expect(dom("$\\unknowncommand{x}$").textContent).toContain("\\unknowncommand");
  });
});

describe("the program's blocks", () => {
  it("renders footnotes, alerts, app mentions and local images with their markers", () => {
    const host = dom(
      [
        "> [!warning]",
        "> mind the **gap**",
        "",
        "see[^n1] and [notes](vask-app://notes.app/board?id=3)",
        "",
        "[^n1]: the note",
        "",
        "![shot](./out/shot.png) ![web](https://x.io/a.png)",
      ].join("\n"),
    );
    const alert = host.querySelector(".tond-alert.tond-alert-warning");
    expect(alert?.querySelector(".tond-alert-title")?.textContent).toBe("WARNING");
    expect(alert?.querySelector("strong")?.textContent).toBe("gap");
    expect(host.querySelector(".tond-footnote-ref a")?.getAttribute("href")).toBe("#tond-fn-n1");
    expect(host.querySelector("#tond-fn-n1")?.textContent).toBe("[n1] the note");
    const mention = host.querySelector<HTMLElement>("a.vask-app-mention")!;
    expect(mention.dataset).toMatchObject({ vaskApp: "notes.app", vaskLink: "vask-app://notes.app/board?id=3" });
    expect(mention.title).toBe("尚未安装；右键或长按可安装、评论、收藏");
    expect(host.querySelector<HTMLElement>(".tond-local-image")?.dataset.tondImage).toBe("./out/shot.png");
    expect(host.querySelector("img")?.getAttribute("src")).toBe("https://x.io/a.png");
  });

  it("a quote without a known alert kind stays a quote", () => {
    expect(dom("> [!nope] x").querySelector("blockquote")).not.toBeNull();
    expect(dom("> [!nope] x").querySelector(".tond-alert")).toBeNull();
  });
});

describe("sanitising and where links open", () => {
  it.each([
    ["[x](https://e.com)", "_blank"],
    ["[x](#part)", null],
    ["[x](mailto:a@e.com)", null],
    ["[x](docs/a.md)", null],
    ["[x](vask-app://notes)", null],
    ["/usr/local/bin/tool.sh", null],
    ["[x](//cdn.e.com/a)", "_blank"],
  ])("%s opens in %s", (markdown, target) => {
    const link = dom(markdown).querySelector("a")!;
    expect(link.getAttribute("target")).toBe(target);
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("drops script links and handlers but keeps the page's own schemes", () => {
    const host = dom(
      '[a](javascript:alert(1)) [b](JaVaScRiPt:x) <img src=x onerror="alert(1)"> <a href="vbscript:x">c</a> [d](vask-app://ok)',
    );
    const hrefs = [...host.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(hrefs).toEqual([null, null, null, "vask-app://ok"]);
    expect(host.querySelector("img")?.getAttribute("onerror")).toBeNull();
  });
});

describe("code blocks", () => {
  it("highlight a closed fence by its alias, leave an open one plain, and label a bare one text", () => {
    const closed = dom("```ts\nconst a: number = 1;\n```\n");
    expect(closed.querySelector(".tond-code-lang")?.textContent).toBe("ts");
    expect(closed.querySelector(".tond-code-copy")?.textContent).toBe("复制");
    expect(closed.querySelectorAll("pre code span.line span[style*='color']").length).toBeGreaterThan(0);

    const open = dom("```ts\nconst a: number = 1;\n");
    expect(open.querySelectorAll("pre code span.line span[style]")).toHaveLength(0);
    expect(open.querySelector("pre code")?.textContent).toBe("const a: number = 1;");

    const bare = dom("```\nplain\nlines\n```");
    expect(bare.querySelector(".tond-code-lang")?.textContent).toBe("text");
    expect(bare.querySelectorAll("span.line")).toHaveLength(2);
  });

  it("keeps an unknown language plain and hands a closed diagram to the diagram renderer", () => {
    expect(dom("```nosuchlang\nx = 1\n```").querySelectorAll("span.line span[style]")).toHaveLength(0);
    const diagram = dom("```mermaid\ngraph TD; A-->B\n```").querySelector(".tond-mermaid[data-tond-mermaid]");
    expect(diagram?.textContent).toBe("graph TD; A-->B");
    expect(dom("```mermaid\ngraph TD; A-->B\n").querySelector(".tond-mermaid")).toBeNull();
  });
});

// Markdown drawn from a grammar of blocks (reference-style definitions left out: a later
// definition changes an earlier block, which the stable prefix keeps by design).
const word = fc.constantFrom("alpha", "beta", "数据", "x", "**bold**", "_it_", "`code`", "$x^2$", "$5", "[^1]");
const inline = fc.oneof(
  { weight: 4, arbitrary: word },
  { weight: 1, arbitrary: fc.constantFrom("/usr/local/bin/tool.sh:42", "src/a.ts", "a/b", "~/n.md") },
  { weight: 1, arbitrary: fc.constantFrom("https://example.com/a_(b)）。", "[link](https://e.com)", "www.e.com") },
);
const sentence = fc.array(inline, { minLength: 1, maxLength: 6 }).map((words) => words.join(" "));
const block = fc.oneof(
  sentence,
  fc.array(sentence, { minLength: 1, maxLength: 3 }).map((items) => items.map((s) => `- ${s}`).join("\n")),
  fc.array(sentence, { minLength: 1, maxLength: 3 }).map((items) => items.map((s, i) => `${i + 1}. ${s}`).join("\n")),
  fc.tuple(sentence, sentence).map(([a, b]) => `| h | k |\n| - | - |\n| ${a} | ${b} |`),
  fc
    .tuple(fc.constantFrom("ts", "py", "", "mermaid"), sentence, fc.boolean())
    .map(([lang, body, closed]) => `\`\`\`${lang}\n${body}\n${closed ? "```" : ""}`),
  fc.tuple(fc.constantFrom("NOTE", "tip", "WARNING"), sentence).map(([kind, s]) => `> [!${kind}]\n> ${s}`),
  sentence.map((s) => `> ${s}`),
  fc.constantFrom("$$\n\\frac{a}{b}\n$$", "\\[x+1\\]", "# Title", "---"),
  sentence.map((s) => `[^1]: ${s}`),
);
const document_ = fc
  .tuple(fc.array(block, { minLength: 1, maxLength: 7 }), fc.array(fc.constantFrom("\n\n", "\n", "\n\n\n")))
  .map(([blocks, gaps]) => blocks.map((b, i) => b + (gaps[i % Math.max(gaps.length, 1)] ?? "\n\n")).join(""));

describe("incremental rendering", () => {
  it("equals a full parse of every prefix, however the text arrives", () => {
    fc.assert(
      fc.property(
        document_,
        fc.array(fc.integer({ min: 1, max: 40 }), { minLength: 1, maxLength: 60 }),
        (text, sizes) => {
          const incremental = new IncrementalMarkdown(renderer);
          let at = 0;
          let step = 0;
          while (at < text.length) {
            at = Math.min(text.length, at + sizes[step % sizes.length]);
            step += 1;
            const prefix = text.slice(0, at);
            const blocks = incremental.update(prefix);
            expect(blocks.map((b) => b.html).join("")).toBe(renderer.renderAll(prefix));
            expect(blocks.map((b) => b.key)).toEqual(blocks.map((_, i) => `b_${i}`));
          }
        },
      ),
      {
        numRuns: 60,
        examples: [
          // A tight list, then a paragraph "1" that grows into an item joining the list and loosening it.
          ["1. ab\n2. cd\n\n1. alpha\n\n", [13, 1, 40]],
        ],
      },
    );
    // Every prefix is also rendered whole: slow on a loaded machine, so it gets more than the usual limit.
  }, 240_000);

  it("re-lexes only from the last block, and keeps earlier blocks' HTML", () => {
    const lexed: string[] = [];
    const counting = { ...renderer, lex: (text: string) => (lexed.push(text), renderer.lex(text)) };
    const incremental = new IncrementalMarkdown(counting);
    const first = incremental.update("# Head\n\npara one\n\npara");
    const second = incremental.update("# Head\n\npara one\n\npara two");
    expect(lexed.at(-1)).toBe("para two");
    expect(second[0].html).toBe(first[0].html);
    expect(second[1]).toEqual(first[1]);
    expect(second.map((b) => b.key)).toEqual(["b_0", "b_1", "b_2"]);
    // a text that does not extend the last one starts over
    expect(incremental.update("other")).toEqual([{ key: "b_0", source: "other", html: "<p>other</p>\n" }]);
  });
});
