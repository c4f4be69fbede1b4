import { describe, expect, it } from "vitest";
import { compareAccountIds } from "./address";
import { mergeConversations, mergeFriends } from "./merge";

// Above 2^53 these ids round to the same Number; only a digit comparison keeps them apart.
const A = "9007199254740993";
const B = "9007199254740995";
const C = "9007199254740999";

describe("merging a refreshed first page", () => {
  it("compares account ids as digits", () => {
    expect(Number(A)).toBe(Number("9007199254740992"));
    expect(compareAccountIds(A, B)).toBeLessThan(0);
    expect(compareAccountIds(C, B)).toBeGreaterThan(0);
    expect(compareAccountIds("999", "1000")).toBeLessThan(0);
  });

  it("keeps known friends below the cursor that the page lacks, and only those", () => {
    const known = [{ userId: C }, { userId: B, remark: "old" }, { userId: A }];
    const merged = mergeFriends([{ userId: C }], B, known);
    expect(merged.items.map((f) => f.userId)).toEqual([C, A]);
    expect(merged.cursor).toBe(B);
    expect(mergeFriends([{ userId: C }], null, known).items.map((f) => f.userId)).toEqual([C]);
  });

  it("drops the cursor once more than 100 are known", () => {
    const page = Array.from({ length: 100 }, (_, i) => ({ userId: String(5000 + i) }));
    expect(mergeFriends(page, "4000", []).cursor).toBe("4000");
    expect(mergeFriends(page, "4000", [{ userId: "3999" }]).cursor).toBeNull();
  });

  it("keeps known conversations older than the page's cursor", () => {
    const row = (conversation: string, seq: number) => ({ conversation, seq, direction: "in" as const });
    const known = [row("person:1", 90), row("person:2", 40), row("person:3", 10)];
    const merged = mergeConversations([row("person:1", 95), row("person:2", 50)], 50, known);
    expect(merged.items.map((r) => [r.conversation, r.seq])).toEqual([
      ["person:1", 95],
      ["person:2", 50],
      ["person:3", 10],
    ]);
  });
});
