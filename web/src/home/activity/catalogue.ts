import type { Language } from "../../i18n";
import { isRecord } from "../../shared/json";

// The starter tasks: eight guided prompts offered one at a time above the home composer. The table
// is ours and checked at load, so a broken edit shows the card's error state instead of a prompt
// that links nowhere or overflows the card.

export const JOURNEY_VERSION = 2;
export const JOURNEY_IDS = [
  "ask-vask",
  "build-tasks",
  "travel-plan",
  "drive-lhasa",
  "ai-news",
  "bilibili-bot",
  "oral-cut",
  "follow-creators",
] as const;
export type JourneyId = (typeof JOURNEY_IDS)[number];

export interface JourneyCopy {
  label: string;
  tip: string;
  prompt: string;
}
export interface Journey {
  id: JourneyId;
  /** The marketplace app the task is about, when it is about one. */
  app?: string;
  zh: JourneyCopy;
  en: JourneyCopy;
}
export interface JourneyCatalogue {
  version: number;
  apps: Record<string, Record<Language, string>>;
  items: Journey[];
}

export const JOURNEY_ERRORS = {
  config: "Invalid journey configuration",
  count: "Expected eight version-2 journey entries",
  app: "Invalid journey application",
  id: "Invalid or duplicate journey ID",
  copy: "Missing journey copy",
  unknownApp: "Unknown journey application",
  placeholder: "Invalid journey application placeholder",
  unknownLink: "Unknown journey application link",
  budget: "Journey copy exceeds its title or complete-prompt budget",
} as const;

const BUDGETS: Record<Language, Record<keyof JourneyCopy, number>> = {
  zh: { label: 10, tip: 6, prompt: 4096 },
  en: { label: 48, tip: 24, prompt: 8192 },
};
const LANGUAGES: Language[] = ["zh", "en"];
const APP_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;
const PLACEHOLDER_OPEN = "{{app:";
const PLACEHOLDER = /\{\{app:([^{}]*)\}\}/g;

/** Characters as the user counts them (a surrogate pair is one). */
export function textLength(text: string): number {
  return Array.from(text).length;
}

export const appLink = (id: string) => `vask-app://${id}`;

/** The prompt with each app placeholder made a markdown link named after the app. */
export function renderPrompt(prompt: string, apps: JourneyCatalogue["apps"], language: Language): string {
  return prompt.replace(PLACEHOLDER, (_, id: string) => `[${apps[id]?.[language] ?? id}](${appLink(id)})`);
}

function visiblePrompt(prompt: string, apps: JourneyCatalogue["apps"], language: Language): string {
  return prompt.replace(PLACEHOLDER, (_, id: string) => apps[id]?.[language] ?? id);
}

function placeholderError(prompt: string, apps: JourneyCatalogue["apps"]): string | null {
  let at = prompt.indexOf(PLACEHOLDER_OPEN);
  while (at >= 0) {
    const end = prompt.indexOf("}}", at);
    const id = end < 0 ? "" : prompt.slice(at + PLACEHOLDER_OPEN.length, end);
    if (!APP_ID.test(id)) return JOURNEY_ERRORS.placeholder;
    if (!Object.hasOwn(apps, id)) return JOURNEY_ERRORS.unknownLink;
    at = prompt.indexOf(PLACEHOLDER_OPEN, end);
  }
  return null;
}

function copyError(copy: JourneyCopy, apps: JourneyCatalogue["apps"], language: Language): string | null {
  const linkError = placeholderError(copy.prompt, apps);
  if (linkError) return linkError;
  const budget = BUDGETS[language];
  const oneLine = (text: string) => !/[\r\n]/.test(text);
  const fits =
    oneLine(copy.label) &&
    oneLine(copy.tip) &&
    textLength(copy.label) <= budget.label &&
    textLength(copy.tip) <= budget.tip &&
    textLength(visiblePrompt(copy.prompt, apps, language)) <= budget.prompt &&
    textLength(renderPrompt(copy.prompt, apps, language)) <= budget.prompt * 4;
  return fits ? null : JOURNEY_ERRORS.budget;
}

function readCopy(value: unknown): JourneyCopy | null {
  if (!isRecord(value)) return null;
  const { label, tip, prompt } = value;
  const present = (text: unknown): text is string => typeof text === "string" && text.trim() !== "";
  return present(label) && present(tip) && present(prompt) ? { label, tip, prompt } : null;
}

export type CatalogueCheck = { ok: true; catalogue: JourneyCatalogue } | { ok: false; error: string };

/** The catalogue as it may be shown, or the first of its faults. */
export function validateCatalogue(raw: unknown): CatalogueCheck {
  const fail = (error: string): CatalogueCheck => ({ ok: false, error });
  if (!isRecord(raw) || !isRecord(raw.apps) || !Array.isArray(raw.items)) return fail(JOURNEY_ERRORS.config);
  if (raw.version !== JOURNEY_VERSION || raw.items.length !== JOURNEY_IDS.length) return fail(JOURNEY_ERRORS.count);
  const apps: JourneyCatalogue["apps"] = {};
  for (const [id, names] of Object.entries(raw.apps)) {
    if (!APP_ID.test(id) || !isRecord(names)) return fail(JOURNEY_ERRORS.app);
    const { zh, en } = names;
    if (typeof zh !== "string" || !zh.trim() || typeof en !== "string" || !en.trim()) return fail(JOURNEY_ERRORS.app);
    apps[id] = { zh, en };
  }
  const seen = new Set<string>();
  const items: Journey[] = [];
  for (const item of raw.items) {
    if (!isRecord(item)) return fail(JOURNEY_ERRORS.config);
    const id = item.id;
    if (typeof id !== "string" || !(JOURNEY_IDS as readonly string[]).includes(id) || seen.has(id)) {
      return fail(JOURNEY_ERRORS.id);
    }
    seen.add(id);
    const zh = readCopy(item.zh);
    const en = readCopy(item.en);
    if (!zh || !en) return fail(JOURNEY_ERRORS.copy);
    if (item.app !== undefined && (typeof item.app !== "string" || !Object.hasOwn(apps, item.app))) {
      return fail(JOURNEY_ERRORS.unknownApp);
    }
    for (const language of LANGUAGES) {
      const error = copyError(language === "zh" ? zh : en, apps, language);
      if (error) return fail(error);
    }
    items.push({ id: id as JourneyId, ...(typeof item.app === "string" ? { app: item.app } : {}), zh, en });
  }
  return { ok: true, catalogue: { version: JOURNEY_VERSION, apps, items } };
}

/** Our own copy; the apps named are those of the stand-in marketplace. */
export const STARTER_CATALOGUE: JourneyCatalogue = {
  version: JOURNEY_VERSION,
  apps: {
    "weather-glance": { zh: "天气速览", en: "Weather Glance" },
    "pomodoro-clock": { zh: "番茄时钟", en: "Pomodoro Clock" },
    "plain-notes": { zh: "纯文本便签", en: "Plain Notes" },
    "shared-board": { zh: "共享看板", en: "Shared Board" },
  },
  items: [
    {
      id: "ask-vask",
      zh: {
        label: "Vask 能做什么",
        tip: "认识助手",
        prompt: "你能帮我做哪些事？请按“写代码、整理资料、日常事务”三类各举一个我今天就能试的例子。",
      },
      en: {
        label: "What can Vask do for me?",
        tip: "Meet the agent",
        prompt:
          "What can you help me with? Give one example I could try today for each of: writing code, organising material, everyday errands.",
      },
    },
    {
      id: "build-tasks",
      app: "shared-board",
      zh: {
        label: "把目标拆成任务",
        tip: "拆解目标",
        prompt:
          "帮我把“整理本周工作”拆成可以逐项完成的任务清单，每项写清完成标准，并按 {{app:shared-board}} 的看板列（待办、进行中、完成）排好。",
      },
      en: {
        label: "Break a goal into tasks",
        tip: "Split a goal",
        prompt:
          "Break “sort out this week's work” into a checklist of tasks I can finish one by one, each with its definition of done, laid out in the columns of {{app:shared-board}} (to do, doing, done).",
      },
    },
    {
      id: "travel-plan",
      app: "weather-glance",
      zh: {
        label: "做一份出行计划",
        tip: "规划行程",
        prompt:
          "帮我做一份周末两天的城市短途出行计划：交通、住宿、每天的安排和预算，并提醒我出发前用 {{app:weather-glance}} 看一下天气。",
      },
      en: {
        label: "Plan a weekend trip",
        tip: "Plan a trip",
        prompt:
          "Plan a two-day weekend city trip for me: transport, lodging, each day's schedule and a budget, and remind me to check {{app:weather-glance}} before I leave.",
      },
    },
    {
      id: "drive-lhasa",
      zh: {
        label: "规划长途自驾",
        tip: "自驾路线",
        prompt:
          "帮我规划一次七天的长途自驾：每天的里程、休息和加油点、高海拔路段的适应建议，以及出发前要准备的物品清单。",
      },
      en: {
        label: "Plan a long road trip",
        tip: "Road trip",
        prompt:
          "Plan a seven-day long-distance drive for me: daily distances, rest and fuel stops, advice for high-altitude stretches, and a packing list for before I set off.",
      },
    },
    {
      id: "ai-news",
      app: "plain-notes",
      zh: {
        label: "整理今日 AI 动态",
        tip: "读新闻",
        prompt:
          "帮我梳理近期人工智能领域值得关注的三类进展（模型、工具、应用），每类用两三句话说明意义，最后把要点整理成一段可以存进 {{app:plain-notes}} 的笔记。",
      },
      en: {
        label: "Catch up on AI news",
        tip: "Read the news",
        prompt:
          "Summarise three kinds of recent progress in AI worth knowing about (models, tools, applications), two or three sentences each on why they matter, and end with a note I can keep in {{app:plain-notes}}.",
      },
    },
    {
      id: "bilibili-bot",
      app: "pomodoro-clock",
      zh: {
        label: "做一个提醒小应用",
        tip: "做小工具",
        prompt: "参照 {{app:pomodoro-clock}} 的思路，帮我做一个每隔一小时提醒我起身活动的小应用，并说明怎么运行它。",
      },
      en: {
        label: "Build a reminder mini-app",
        tip: "Build a tool",
        prompt:
          "Taking {{app:pomodoro-clock}} as a model, build me a small app that reminds me every hour to get up and move, and tell me how to run it.",
      },
    },
    {
      id: "oral-cut",
      app: "plain-notes",
      zh: {
        label: "精简一段口播稿",
        tip: "精简稿件",
        prompt:
          "我会贴一段口播录音的文字稿，请删掉口头禅和重复的句子，整理成一分钟能读完的精简版，并把要点列成可以记进 {{app:plain-notes}} 的清单。",
      },
      en: {
        label: "Tighten a spoken script",
        tip: "Tighten text",
        prompt:
          "I will paste the transcript of a spoken recording: remove the filler words and repeated sentences, cut it to a version that reads in one minute, and list its points for {{app:plain-notes}}.",
      },
    },
    {
      id: "follow-creators",
      zh: {
        label: "跟进关注的主题",
        tip: "定期汇总",
        prompt: "帮我设一个每周一早上运行的定时任务，汇总我关注的几个主题在过去一周的新进展，每个主题不超过三条。",
      },
      en: {
        label: "Follow the topics you care about",
        tip: "Weekly digest",
        prompt:
          "Set up a timer that runs every Monday morning and sums up the past week's news on the topics I follow, at most three points per topic.",
      },
    },
  ],
};
