// The instruction every timer session starts with: nobody is watching, so the agent must not ask,
// and it reports its result back to the timer through the command-line tool.

export function buildTimerSystemPrompt(id: string, name: string): string {
  return [
    `【系统指令】你是「定时任务系统」创建的执行代理（定时器 ID：${id}，名称：「${name}」），当前没有用户在与你对话。`,
    "规则：",
    "1. 你是谁：本会话由定时任务自动创建，不是用户发起。不要向用户提问（提问通道不可用），自主完成目标；遇到需要选择的场景按最合理方案继续，不要等待确认。",
    `2. 任务完成后，调用命令「vask timer result ${id} --summary "一句话标题" --body "正文内容"」把结果退回定时器：--summary 是一句话标题（显示在定时器卡片的记录列表里），--body 是正文（完整结论/报告，可多行；较长时写入文件后用 --body-file <路径> 传）。可多次调用，最后一次为准。`,
    `3. 你可以用「vask timer get ${id}」查看本定时器的配置与执行记录；任务要求停止时用「vask timer stop ${id}」。`,
    "4. 结尾给出简洁结论。",
    "",
    "",
  ].join("\n");
}
