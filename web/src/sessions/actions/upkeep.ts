import { t } from "../../i18n";
import { type ActionsContext, messageOf, record } from "./context";

// Compacting a session's context and ticking off its tasks.

export function createUpkeep(ctx: ActionsContext) {
  const { store, core, client } = ctx;

  return {
    /** Compacts the context; refused while anything else runs. True when the engine compacted. */
    async compact(instructions?: string): Promise<boolean> {
      if (store.compacting() || store.busy() || store.sending() || store.hasInFlightUser()) {
        ctx.toast(t("slash.action.compact.busy"), "info");
        return false;
      }
      core.s.compacting[1](true);
      try {
        const trimmed = instructions?.trim();
        const answer = record(await client.compactSession(store.sessionId, trimmed || undefined));
        if (answer.compacted === false) {
          const message = typeof answer.message === "string" && answer.message ? answer.message : "";
          ctx.toast(message || t("slash.action.compact.failed"), "error");
          return false;
        }
        return true;
      } catch (error) {
        ctx.toast(messageOf(error), "error");
        return false;
      } finally {
        core.s.compacting[1](false);
        void store.refreshSession();
      }
    },

    /** Flips a task between done and pending at once; a failure puts the list back unless it changed since. */
    async toggleTask(index: number): Promise<void> {
      const [todos, setTodos] = core.s.todos;
      const before = todos();
      const task = record(before[index]);
      if (index < 0 || index >= before.length) return;
      const next = before.map((item, i) =>
        i === index ? { ...task, status: task.status === "completed" ? "pending" : "completed" } : item,
      );
      const rev = ++core.rev.todos;
      setTodos(next);
      try {
        const answer = record(await client.setTodos(store.sessionId, next));
        if (core.rev.todos === rev && Array.isArray(answer.todos)) setTodos(answer.todos);
      } catch (error) {
        if (core.rev.todos === rev) setTodos(before);
        ctx.toast(messageOf(error), "error");
      }
    },
  };
}
