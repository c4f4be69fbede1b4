import { describe, expect, it } from "vitest";
import { decodePublished, downloadItems, timerItems, updateItem } from "./otherItems";

describe("downloads", () => {
  it.each<[string, number | undefined, number, { record?: number; evidence?: string }]>([
    ["a first count is only recorded", undefined, 40, { record: 40 }],
    ["a lower count is recorded again", 50, 40, { record: 40 }],
    ["the same count gives nothing", 40, 40, {}],
    [
      "a higher count gives the difference and the total",
      40,
      47,
      { evidence: "较本账号上次确认新增 7 次下载，累计 47" },
    ],
  ])("%s", (_name, known, downloads, expected) => {
    const acknowledged: Record<string, number> = known === undefined ? {} : { board: known };
    const { items, record } = downloadItems([{ id: "board", name: "共享看板", downloads }], acknowledged, "zh", 1);
    expect(record).toEqual(expected.record === undefined ? {} : { board: expected.record });
    expect(items.map((i) => i.evidence[0])).toEqual(expected.evidence ? [expected.evidence] : []);
  });

  it("names the app when it fits, and reads the daemon's list or the client's", () => {
    const long = downloadItems([{ id: "x", name: "一个名字很长的应用", downloads: 2 }], { x: 1 }, "zh", 1).items[0];
    expect(long).toMatchObject({ id: "downloads:x", label: "应用有新增下载", priority: 60, target: { appId: "x" } });
    const short = downloadItems([{ id: "b", name: "看板", downloads: 2 }], { b: 1 }, "zh", 1).items[0];
    expect(short.label).toBe("看板有新下载");
    const entry = { id: "b", name: "看板", downloads: 3 };
    expect(decodePublished({ data: { items: [entry, { id: "n" }] } })).toEqual([entry]);
    expect(decodePublished([entry])).toEqual([entry]);
  });
});

describe("updates and timers", () => {
  it.each([
    ["番茄时钟", "番茄时钟有新版"],
    ["一个名字非常长的应用", "应用有可用更新"],
  ])("labels an update of %s", (name, label) => {
    const made = updateItem({ id: "p", name, localVersion: "1.0.0", latestVersion: "1.1.0" }, "zh", 1);
    expect(made).toMatchObject({
      id: "update:p",
      label,
      priority: 50,
      evidence: ["已安装 1.0.0 → 可用 1.1.0"],
      target: { prompt: `请说明${name}的新版本改了什么。` },
    });
  });

  it("counts completed and failed runs, adds failures to their sessions, and ranks failing timers first", () => {
    const runs = [
      { status: "completed" },
      { status: "error", sessionId: "s1" },
      { status: "aborted" },
      { status: "running" },
    ];
    const { items, sessionFailures, window } = timerItems(
      [
        { timer: { id: "t1", name: "日报", updatedAt: 5 }, runs },
        { timer: { id: "t2", name: "周报", updatedAt: 4 }, runs: [{ status: "completed" }] },
      ],
      "zh",
      9,
    );
    expect(items.map((i) => [i.id, i.priority, i.concrete])).toEqual([
      ["timer:t1", 10, false],
      ["timer:t2", 40, false],
    ]);
    expect(items[0].evidence).toEqual(["本次读取最近 4 条运行记录", "1 条完成，2 条异常或中止"]);
    expect(sessionFailures).toEqual({ s1: ["定时任务“日报”的运行异常或中止"] });
    expect(window).toEqual({ records: 5, completed: 2, needsAttention: 2 });
  });
});
