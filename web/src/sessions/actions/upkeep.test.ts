import { describe, expect, it } from "vitest";
import { TEXT_TABLES } from "../../i18n";
import { actionsHarness, httpError } from "../../test-support/sessionActionsHarness";

// Compaction and the task list.

const zh = TEXT_TABLES.zh;

describe("compaction", () => {
  it("is refused while the session is busy", async () => {
    const h = actionsHarness();
    h.status("busy");
    expect(await h.actions.compact()).toBe(false);
    expect(h.calls).toEqual([]);
    expect(h.toasts[0].text).toBe(zh["slash.action.compact.busy"]);
  });

  it.each([
    { name: "compacts with trimmed instructions", answer: { compacted: true }, ok: true, toast: undefined },
    {
      name: "an answer that did not compact shows its message",
      answer: { compacted: false, message: "too short" },
      ok: false,
      toast: "too short",
    },
    {
      name: "without a message, the fixed text",
      answer: { compacted: false },
      ok: false,
      toast: zh["slash.action.compact.failed"],
    },
  ])("$name", async ({ answer, ok, toast }) => {
    const h = actionsHarness({ compactSession: () => answer });
    const run = h.actions.compact("  keep the plan ");
    expect(h.store.compacting()).toBe(true);
    expect(await run).toBe(ok);
    expect(h.calls[0].args).toEqual(["s1", "keep the plan"]);
    expect(h.store.compacting()).toBe(false);
    expect(h.toasts.at(-1)?.text).toBe(toast);
  });
});

describe("tasks", () => {
  const todos = [
    { id: "t1", content: "a", status: "pending" },
    { id: "t2", content: "b", status: "completed" },
  ];

  it("a toggle shows at once, sends the whole list and takes the answer's", async () => {
    const h = actionsHarness({ setTodos: (_id: string, list: unknown[]) => ({ todos: [...list, { id: "t3" }] }) });
    h.store.applyEvent({ type: "todo.updated", sessionId: "s1", data: { todos } });
    const run = h.actions.toggleTask(1);
    expect(h.store.todos()[1]).toMatchObject({ status: "pending" });
    await run;
    expect(h.calls[0].args[1]).toEqual([todos[0], { ...todos[1], status: "pending" }]);
    expect(h.store.todos()).toHaveLength(3);
  });

  it("a failure puts the list back, unless a newer list came meanwhile", async () => {
    let fail!: () => void;
    const h = actionsHarness({ setTodos: () => new Promise((_, reject) => (fail = () => reject(httpError(500)))) });
    h.store.applyEvent({ type: "todo.updated", sessionId: "s1", data: { todos } });
    let run = h.actions.toggleTask(0);
    fail();
    await run;
    expect(h.store.todos()).toEqual(todos);
    run = h.actions.toggleTask(0);
    h.store.applyEvent({ type: "todo.updated", sessionId: "s1", data: { todos: [{ id: "new" }] } });
    fail();
    await run;
    expect(h.store.todos()).toEqual([{ id: "new" }]);
  });
});
