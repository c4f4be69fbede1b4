import { type BuiltInText, withBuiltInTexts } from "../../i18n";

// The mention pickers' own texts.
// A key of the shared tables falls through to them.
export const MENTION_TEXTS = {
  "mention.pickerLabel": {
    zh: "提及好友或文件",
    en: "Mention a friend or file",
  },
  "mention.appPickerLabel": {
    zh: "提及应用",
    en: "Mention an app",
  },
  "mention.meHint": {
    zh: "我自己，可继续选择设备",
    en: "Yourself; pick a device next",
  },
  "mention.workspaces": {
    zh: "工作区文件",
    en: "Workspace files",
  },
  "mention.loading": {
    zh: "正在查找…",
    en: "Searching…",
  },
  "mention.empty": {
    zh: "没有匹配的好友或文件",
    en: "No matching friends or files",
  },
  "mention.unavailable": {
    zh: "暂时无法读取好友",
    en: "Friends are unavailable right now",
  },
  "mention.noDevices": {
    zh: "没有可用的设备",
    en: "No devices available",
  },
  "mention.computer": {
    zh: "电脑",
    en: "Computer",
  },
} satisfies Record<string, BuiltInText>;

export type MentionTextKey = keyof typeof MENTION_TEXTS;

export const mentionText = withBuiltInTexts(MENTION_TEXTS);
