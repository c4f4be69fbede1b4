import { describe, expect, it } from "vitest";
import { AgentApiError } from "../../services/agent/errors";
import { createInteractionActions } from "./interactions";
import { answerText, cleanQuestionTitle, doneOption, multiChoiceSteps, questionOptions } from "./questions";

describe("question titles", () => {
  it.each([
    ["(2 selected) Which files?", "Which files?"],
    ["Which files? (1/3)", "Which files?"],
    ["(0 selected) Pick (2 / 5)", "Pick"],
    // only a count of digits followed by a blank is a count; a progress only at the end
    ["(some selected) Pick", "(some selected) Pick"],
    ["(2 selected)Pick", "(2 selected)Pick"],
    ["Pick (1/3) now", "Pick (1/3) now"],
  ])("%j shows as %j", (title, shown) => expect(cleanQuestionTitle(title)).toBe(shown));
});

describe("multi-choice questions", () => {
  const options = ["a", "b", "c", "✔ Done selecting"].map((label) => ({ label }));

  it("finds the done option by the engine's field or by its label, and does not list it", () => {
    expect(doneOption({ options })).toBe("✔ Done selecting");
    expect(doneOption({ options: [{ label: "Done selecting" }] })).toBe("Done selecting");
    expect(doneOption({ options: [{ label: "Not Done selecting" }] })).toBeNull();
    expect(doneOption({ options: [{ label: "x" }], doneOption: { label: "Finish" } })).toBe("Finish");
    expect(questionOptions({ options })).toEqual(["a", "b", "c"]);
  });

  it.each([
    { selected: ["a", "b"], chosen: ["b", "a"], sends: ["✔ Done selecting"] },
    { selected: ["a"], chosen: ["a", "c"], sends: ["c", "✔ Done selecting"] },
    { selected: ["a", "b"], chosen: ["c"], sends: ["a", "b", "c", "✔ Done selecting"] },
    { selected: [], chosen: [], sends: ["✔ Done selecting"] },
  ])("preselected $selected, chosen $chosen sends $sends", ({ selected, chosen, sends }) => {
    expect(multiChoiceSteps({ options, selectedOptions: selected }, chosen)).toEqual(sends);
  });

  it("sends the default done label when the request names none", () => {
    expect(multiChoiceSteps({ multi: true, options: [{ label: "a" }] }, ["a"])).toEqual(["a", "✔ Done selecting"]);
  });

  it("prints answers as the resolved card shows them", () => {
    const texts = { cancelled: "cancelled", noneSelected: "none" };
    expect([null, [], ["a", "b"], "typed"].map((a) => answerText(a, texts))).toEqual([
      "cancelled",
      "none",
      "a、b",
      "typed",
    ]);
  });
});

/** An engine that records answers and fails the ones the test names. */
function recordingEngine(failures: Record<number, Error> = {}) {
  const sent: Array<[string, unknown]> = [];
  const answer = async (id: string, value: unknown) => {
    const failure = failures[sent.length];
    sent.push([id, value]);
    if (failure) throw failure;
  };
  return { sent, client: { answerPermission: answer, answerQuestion: answer } };
}

describe("a multi-choice round", () => {
  const ask = { toolCallId: "tool-1" };
  const first = {
    requestId: "q1",
    askIdentity: ask,
    title: "Pick (1/3)",
    options: [{ label: "a" }, { label: "b" }, { label: "c" }, { label: "✔ Done selecting" }],
    selectedOptions: ["a"],
  };
  const followUp = (requestId: string, count: number) => ({ ...first, requestId, title: `(${count} selected) Pick` });

  it("answers each follow-up of the same ask with the next toggle, then the done label", async () => {
    const engine = recordingEngine();
    const actions = createInteractionActions({ client: engine.client, reportError: () => {} });
    await actions.resolveQuestionMulti(first, ["b", "c"]);
    expect(actions.cardState("q1")().phase).toBe("submitted");
    // another ask's question is the user's to answer
    await actions.noteQuestion({ ...followUp("other", 1), askIdentity: { toolCallId: "tool-2" } });
    await actions.noteQuestion(followUp("q2", 1));
    await actions.noteQuestion(followUp("q3", 2));
    await actions.noteQuestion(followUp("q4", 3));
    // the round is over: a later question waits for the user
    await actions.noteQuestion(followUp("q5", 3));
    expect(engine.sent).toEqual([
      ["q1", "a"],
      ["q2", "b"],
      ["q3", "c"],
      ["q4", "✔ Done selecting"],
    ]);
    actions.noteAskEnded("q1", { selectedOptions: ["b", "c"] });
    expect(actions.cardState("q1")()).toEqual({ phase: "answered", value: ["b", "c"] });
  });

  it("is invalidated by an ask that ends without a selection", async () => {
    const actions = createInteractionActions({ client: recordingEngine().client, reportError: () => {} });
    await actions.resolveQuestionMulti(first, ["a", "b"]);
    actions.noteAskEnded("q1", { error: "gone" });
    expect(actions.cardState("q1")().phase).toBe("invalidated");
  });

  it.each([
    { status: 409, phase: "invalidated", reported: [] },
    { status: 400, phase: "invalidated", reported: [] },
    { status: 408, phase: "open", reported: ["slow"] },
    { status: 500, phase: "open", reported: ["slow"] },
  ])("a $status on a later step leaves the card $phase", async ({ status, phase, reported }) => {
    const failure = new AgentApiError(status, { code: "x", message: "slow" });
    const errors: string[] = [];
    const engine = recordingEngine({ 1: failure });
    const actions = createInteractionActions({ client: engine.client, reportError: (m) => errors.push(m) });
    await actions.resolveQuestionMulti(first, ["b", "c"]);
    await actions.noteQuestion(followUp("q2", 1));
    expect(actions.cardState("q1")().phase).toBe(phase);
    expect(errors).toEqual(reported);
    // the round stopped: nothing more is sent on its behalf
    await actions.noteQuestion(followUp("q3", 2));
    expect(engine.sent).toHaveLength(2);
  });
});
