// Thinking levels, weakest first. A model lists the ones it supports; "off" is always a choice.

export const THINKING_LEVELS = ["off", "minimal", "low", "medium", "high", "xhigh", "max"] as const;
export type ThinkingLevel = (typeof THINKING_LEVELS)[number];

interface WithLevels {
  capabilities: { reasoningLevels: readonly string[] };
}

export function isThinkingLevel(value: unknown): value is ThinkingLevel {
  return THINKING_LEVELS.includes(value as ThinkingLevel);
}

/** "off", then the model's own levels, weakest first. */
export function thinkingChoices(model: WithLevels | undefined): ThinkingLevel[] {
  const supported = model?.capabilities.reasoningLevels ?? [];
  return THINKING_LEVELS.filter((level) => level === "off" || supported.includes(level));
}

/** The strongest level the model supports; "off" for a model without any. */
export function defaultThinkingLevel(model: WithLevels | undefined): ThinkingLevel {
  const choices = thinkingChoices(model);
  return choices[choices.length - 1];
}

/** The level kept when the model changes: itself when the model offers it, else the model's default. */
export function fitThinkingLevel(model: WithLevels | undefined, level: unknown): ThinkingLevel {
  return isThinkingLevel(level) && thinkingChoices(model).includes(level) ? level : defaultThinkingLevel(model);
}
