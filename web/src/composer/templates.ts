// The prompt templates every installation starts with. Each asks the agent to do one kind of job
// with the command-line tool's extension commands, so a newcomer gets working results without
// knowing those commands.

export interface PromptTemplate {
  name: string;
  title: string;
  content: string;
}

// The tool's own help lists its extension commands, so the texts name only the entry point.
const TOOL = "先运行 `vask ext --help` 查看命令行工具的扩展命令，之后每一步都用这些命令完成。";

export const BUILT_IN_TEMPLATES: readonly PromptTemplate[] = [
  {
    name: "create",
    title: "创建一个新扩展",
    content: `请创建一个新扩展。${TOOL}生成扩展骨架，按下面的需求实现功能，最后检查它能正常加载。\n需求：`,
  },
  {
    name: "modify",
    title: "修改已有扩展",
    content: `请修改一个已有的扩展。${TOOL}找到它并阅读源码，按下面的要求改动，改完后检查并说明改了哪些文件。\n扩展与要求：`,
  },
  {
    name: "debug",
    title: "排查扩展的问题",
    content: `请排查一个扩展的问题。${TOOL}查看它的日志和配置，找到原因后修复，并再次验证。\n现象：`,
  },
  {
    name: "publish",
    title: "发布扩展到市场",
    content: `请把扩展发布到市场。${TOOL}先检查并补全说明和图标，再发布，最后告诉我版本号和发布结果。\n扩展：`,
  },
  {
    name: "brainstorming",
    title: "构思扩展点子",
    content: `请和我一起构思扩展。${TOOL}根据下面的场景提出三到五个能用这些命令实现的点子，每个写清用途、要用到的命令和大致工作量。\n场景：`,
  },
  {
    name: "install",
    title: "安装并试用扩展",
    content: `请安装并试用一个扩展。${TOOL}在市场里找到它并安装，然后演示它的主要功能。\n扩展名称或用途：`,
  },
];
