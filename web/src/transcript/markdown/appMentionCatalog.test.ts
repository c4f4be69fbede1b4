// @vitest-environment jsdom
// (The sanitizer needs a DOM that parses HTML as browsers do; happy-dom's does not.)
import { afterEach, expect, it, vi } from "vitest";
import { setMentionCatalog } from "./appMentionCatalog";
import { IncrementalMarkdown } from "./incremental";
import { libraryGeneration } from "./libraries";
import { createMarkdownRenderer } from "./render";

afterEach(() => setMentionCatalog(undefined));

function mentions(html: string) {
  const host = document.createElement("div");
  host.innerHTML = html;
  return [...host.querySelectorAll<HTMLElement>("a.vask-app-mention")].map((a) => [
    a.dataset.vaskApp,
    a.classList.contains("is-muted"),
    a.title,
  ]);
}

it("loads the catalogue once for the first mention, then draws the waiting blocks again with installed apps apart", async () => {
  let answer!: () => void;
  const load = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
  setMentionCatalog({ load, installed: (id) => id === "notes" });
  const markdown = new IncrementalMarkdown(createMarkdownRenderer(() => ({ codeTheme: "light" })));
  const text = "[笔记](vask-app://notes/board?id=1)\n\n[画板](vask-app://sketch)\n\nplain";

  const before = markdown.update(text, libraryGeneration());
  expect(mentions(before.map((b) => b.html).join(""))).toEqual([
    ["notes", true, "尚未安装；右键或长按可安装、评论、收藏"],
    ["sketch", true, "尚未安装；右键或长按可安装、评论、收藏"],
  ]);
  const generation = libraryGeneration();
  answer();
  await vi.waitFor(() => expect(libraryGeneration()).toBe(generation + 1));

  const after = markdown.update(text, libraryGeneration());
  expect(mentions(after.map((b) => b.html).join(""))).toEqual([
    ["notes", false, "点击打开应用；右键或长按管理"],
    ["sketch", true, "尚未安装；右键或长按可安装、评论、收藏"],
  ]);
  markdown.update(`${text}\n\n[again](vask-app://notes)`, libraryGeneration());
  expect(load).toHaveBeenCalledTimes(1);
});

it("a catalogue that fails to load leaves the mentions muted and is not asked again", async () => {
  const load = vi.fn(async () => {
    throw new Error("offline");
  });
  setMentionCatalog({ load, installed: () => true });
  const renderer = createMarkdownRenderer(() => ({ codeTheme: "light" }));
  const generation = libraryGeneration();
  expect(mentions(renderer.renderAll("[x](vask-app://notes)"))[0][1]).toBe(true);
  await vi.waitFor(() => expect(libraryGeneration()).toBe(generation + 1));
  renderer.renderAll("[x](vask-app://notes)");
  expect(load).toHaveBeenCalledTimes(1);
});
