import { describe, expect, it } from "vitest";
import type { ToolRecord } from "../sessions/types";
import { type TodoTask, todoDeltaText, todoTasks } from "./todoDelta";

const list = (...tasks: Array<[string, string]>): TodoTask[] => tasks.map(([content, status]) => ({ content, status }));

describe("todo deltas", () => {
  const before = list(["写测试", "in_progress"], ["改文档", "pending"], ["发版", "pending"]);
  it.each<[string, TodoTask[] | null, TodoTask[], string]>([
    ["the first list", null, before, "建立待办清单（0/3）"],
    [
      "one task done",
      before,
      list(["写测试", "completed"], ["改文档", "pending"], ["发版", "pending"]),
      "完成「写测试」（1/3）",
    ],
    [
      "several done name the last, and one started",
      before,
      list(["写测试", "completed"], ["改文档", "done"], ["发版", "in_progress"]),
      "完成「改文档」 等 2 项；开始「发版」（2/3）",
    ],
    [
      "abandoned and blocked name the first",
      before,
      list(["写测试", "abandoned"], ["改文档", "blocked"], ["发版", "blocked"]),
      "放弃「写测试」；阻塞「改文档」 等 2 项（0/3）",
    ],
    [
      "added and removed are counted",
      before,
      list(["写测试", "in_progress"], ["新任务", "pending"], ["另一个", "pending"]),
      "新增 2 项；移除 2 项（0/3）",
    ],
    ["a status change of no named kind", list(["a", "in_progress"]), list(["a", "pending"]), "更新待办清单（0/1）"],
    [
      "a repeated task is matched by occurrence",
      list(["跑测试", "completed"], ["跑测试", "pending"]),
      list(["跑测试", "completed"], ["跑测试", "completed"]),
      "完成「跑测试」（2/2）",
    ],
  ])("%s", (_name, previous, next, text) => expect(todoDeltaText(previous, next)).toBe(text));

  it("reads the list from the snapshot, then phases, then the arguments (not a list or op call)", () => {
    const tool = (fields: Partial<ToolRecord>): ToolRecord => ({
      toolCallId: "c",
      tool: "todo",
      status: "success",
      ...fields,
    });
    expect(todoTasks(tool({ todoSnapshot: { items: [{ content: "a", status: "done" }, { content: "" }] } }))).toEqual([
      { content: "a", status: "done" },
    ]);
    expect(
      todoTasks(
        tool({
          result: { details: { phases: [{ name: "P1", tasks: [{ title: "b" }] }] } },
          args: { todos: [{ content: "x" }] },
        }),
      ),
    ).toEqual([{ content: "b", status: "pending", phase: "P1" }]);
    expect(todoTasks(tool({ args: { items: [{ content: "c", status: "in_progress" }] } }))).toEqual([
      { content: "c", status: "in_progress" },
    ]);
    expect(todoTasks(tool({ args: { op: "add", todos: [{ content: "c" }] } }))).toBeNull();
    expect(todoTasks(tool({ args: { list: true } }))).toBeNull();
    expect(todoTasks(tool({ status: "error", args: { todos: [{ content: "c" }] } }))).toBeNull();
  });
});
