// Chinese texts (the interface's first language). Each area adds its keys here and in en.ts.
export const zh: Record<string, string> = {
  "common.save": "保存",
  "common.cancel": "取消",
  "common.delete": "删除",
  "common.add": "添加",
  "common.connect": "连接",
  "common.disconnect": "断开",
  "common.login": "登录",
  "common.logout": "退出登录",
  "common.openFolder": "打开目录",
  "common.refresh": "刷新",
  "common.close": "关闭",
  "common.copy": "复制",
  "common.copyFailed": "复制失败",
  "common.retry": "重试",
  "common.confirm": "确认",
  "common.back": "返回",
  "settings.providers.respawnToast": "提供商配置已更新，正在重新连接…",
  "nav.openMenu": "打开导航",
  "nav.closeMenu": "关闭导航",
  "window.controls": "窗口控制",
  "window.minimize": "最小化",
  "window.maximize": "最大化",
  "window.restore": "还原",
  "window.close": "关闭",
  "toolkit.more": "更多（{count}）",
  "auth.daemonError.refused":
    "无法连接本机守护进程（{url}：连接被拒绝）。请确认桌面端已启动；若刚启动请稍候，守护进程正在启动中，恢复后会自动继续。",
  "auth.daemonError.timeout":
    "本机守护进程无响应（{url}：请求超时）。守护进程可能已卡死，请点击下方「重启本地服务」或完全退出后重新打开。",
  "auth.daemonError.cors":
    "本机服务 {url} 有响应但拒绝了本页请求。该端口可能被其他程序占用，请重启桌面端，或到「设置 → 诊断」查看详情。",
  "auth.daemonError.token":
    "本机令牌与守护进程不一致（401）。通常是守护进程异常退出后的残留状态，请完全退出 Vask（含托盘图标）后重新打开。",
  "auth.daemonFatal.title": "本机守护进程自愈失败",
  "auth.daemonFatal.body":
    "守护进程多次自动重启仍未成功。请点击下方「重启本地服务」；若仍失败，请完全退出 Vask 后重新打开，并到「设置 → 诊断」查看详细日志。",
  "auth.engineFatal.title": "本机引擎自愈失败",
  "auth.engineFatal.body":
    "引擎多次自动重启仍未成功，或运行端口被其他程序占用。请点击下方「重启本地服务」；若仍失败，请完全退出 Vask 后重新打开，并到「设置 → 诊断」查看详细日志。",
  "auth.daemonFallbackNotice": "本机服务端口被「{occupant}」占用，已自动改用备用端口 {port}，功能不受影响。",
  "auth.engineFallbackNotice": "本机引擎端口被「{occupant}」占用，已自动改用备用端口 {port}，功能不受影响。",
  "auth.daemonRecovered": "本机服务已恢复",
  "home.cloudLogin.mismatch": "云端登录环境不匹配",
  "home.cloudLogin.expired": "云端登录已失效",
  "home.cloudLogin.impact": "手机暂时无法连接此电脑",
  "home.cloudLogin.reauthenticate": "重新登录",
};
