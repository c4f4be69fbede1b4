import { type BuiltInText, withBuiltInTexts } from "../../i18n";

// The home activity card's own texts.
// A key of the shared tables falls through to them.
export const ACTIVITY_TEXTS = {
  "home.activity.catalogueError": {
    zh: "入门任务配置暂时不可用，请重试。",
    en: "The starter task configuration is unavailable. Please retry.",
  },
  "home.activity.noAccount": {
    zh: "暂时无法确认登录账号，请重试。",
    en: "The signed-in account could not be confirmed. Please retry.",
  },
  "home.activity.accountUnreadable": {
    zh: "暂时无法读取账号信息，请重试。",
    en: "The account information could not be read. Please retry.",
  },
  "home.activity.storageWarning": {
    zh: "进度暂时只保存在本次使用中，请检查本机存储。",
    en: "Progress is only kept for this session for now. Please check local storage.",
  },
  "home.activity.fillFailed": {
    zh: "暂时未能填入，请重试",
    en: "Please try again.",
  },
  "home.activity.starterTitle": {
    zh: "入门任务",
    en: "Starter task",
  },
  "home.activity.idleTitle": {
    zh: "暂未发现具体提醒",
    en: "Nothing specific to follow up",
  },
  "home.activity.idleBody": {
    zh: "最近记录里暂未发现需要你关注的具体问题。",
    en: "Your recent records show no specific problem that needs you.",
  },
  "home.activity.idlePartial": {
    zh: "本次没能读全最近聊天，暂不生成推测性提醒。",
    en: "Recent chats could not all be read, so no speculative reminder is made.",
  },
  "home.activity.busyTitle": {
    zh: "正在整理最近聊天",
    en: "Going through recent chats",
  },
  "home.activity.busyBody": {
    zh: "正在读最近几段对话，有明确结论后再提醒。",
    en: "Reading your last few conversations; a reminder follows once something is clear.",
  },
  "home.activity.acknowledge": {
    zh: "知道了",
    en: "Dismiss",
  },
} satisfies Record<string, BuiltInText>;

export type ActivityTextKey = keyof typeof ACTIVITY_TEXTS;

export const activityText = withBuiltInTexts(ACTIVITY_TEXTS);
