import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { clearDialogRects, dialogRectUnion, pointInRect, registerDialogRect } from "./dialogRects";
import { ConfirmDialog, PromptDialog } from "./dialogs";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  clearDialogRects();
  document.body.innerHTML = "";
});

describe("dialog rectangles", () => {
  it("unions the registered rectangles and counts edges as inside", () => {
    const off = registerDialogRect({ left: 10, top: 10, right: 50, bottom: 50 });
    registerDialogRect({ left: 40, top: 0, right: 100, bottom: 20 });
    expect(dialogRectUnion()).toEqual({ left: 10, top: 0, right: 100, bottom: 50 });
    expect(pointInRect(100, 50, dialogRectUnion())).toBe(true);
    expect(pointInRect(101, 50, dialogRectUnion())).toBe(false);
    off();
    off();
    expect(dialogRectUnion()).toEqual({ left: 40, top: 0, right: 100, bottom: 20 });
    clearDialogRects();
    expect(dialogRectUnion()).toBeNull();
    expect(pointInRect(0, 0, null)).toBe(false);
  });
});

describe("prompt dialog", () => {
  function openPrompt(props: { initialValue?: string; allowEmpty?: boolean }) {
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    dispose = render(
      () => <PromptDialog title="Rename" {...props} onSubmit={onSubmit} onClose={onClose} />,
      document.createElement("div"),
    );
    const input = document.querySelector<HTMLInputElement>(".vask-dialog-input")!;
    const save = document.querySelector<HTMLButtonElement>(".vask-dialog-button--primary")!;
    const type = (text: string) => {
      input.value = text;
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    };
    const enter = () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    return { input, save, type, enter, onSubmit, onClose };
  }

  it("keeps save disabled while the text is empty or blank, and Enter does nothing then", () => {
    const p = openPrompt({ initialValue: "" });
    expect(p.save.disabled).toBe(true);
    p.type("   ");
    expect(p.save.disabled).toBe(true);
    p.enter();
    expect(p.onSubmit).not.toHaveBeenCalled();
    p.type("  notes  ");
    expect(p.save.disabled).toBe(false);
    p.enter();
    expect(p.onSubmit).toHaveBeenCalledWith("notes");
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("focuses the field with its text, submits empty text when allowed, and registers its rectangle while open", () => {
    const p = openPrompt({ initialValue: "draft", allowEmpty: true });
    expect(document.activeElement).toBe(p.input);
    expect(p.input.value).toBe("draft");
    expect(dialogRectUnion()).not.toBeNull();
    expect(document.querySelector('[role="dialog"]')?.getAttribute("aria-modal")).toBe("true");
    p.type("");
    p.save.click();
    expect(p.onSubmit).toHaveBeenCalledWith("");
    dispose!();
    dispose = undefined;
    expect(dialogRectUnion()).toBeNull();
  });

  it("closes on Escape and on a press outside the dialog, not inside", () => {
    const p = openPrompt({ initialValue: "x" });
    document.querySelector(".vask-dialog")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(p.onClose).not.toHaveBeenCalled();
    document.querySelector(".vask-dialog-overlay")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(p.onClose).toHaveBeenCalledTimes(2);
  });
});

describe("confirm dialog", () => {
  it("confirms then closes; cancel only closes", () => {
    const order: string[] = [];
    dispose = render(
      () => (
        <ConfirmDialog
          title="Delete?"
          message="It cannot be undone."
          confirmLabel="Delete"
          onConfirm={() => order.push("confirm")}
          onClose={() => order.push("close")}
        />
      ),
      document.createElement("div"),
    );
    const [cancel, confirm] = document.querySelectorAll<HTMLButtonElement>(".vask-dialog-button");
    expect(confirm.textContent).toBe("Delete");
    expect(cancel.textContent).toBe("取消");
    confirm.click();
    cancel.click();
    expect(order).toEqual(["confirm", "close", "close"]);
  });
});
