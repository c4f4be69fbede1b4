import { type BuiltInText, type TextParams, builtInText, textOf, withBuiltInTexts } from "../i18n";

// The friends area's own texts: the workspace, its devices and shares, file transfers and local storage.
// A key of the shared tables falls through to them.
export const FRIEND_TEXTS = {
  "friends.messageTooLong": {
    zh: "消息过长，请缩短文字后重试。",
    en: "Message is too long. Shorten it and try again.",
  },
  "friends.localClientRequired": {
    zh: "此浏览器未连接本机客户端，请从 Vask 桌面打开 AI 好友。",
    en: "This browser is not connected to the local client. Open AI Friends in Vask Desktop.",
  },
  "friends.routeInvalid": {
    zh: "消息的会话地址不完整，请重新选择目标。",
    en: "The conversation address is incomplete. Select the target again.",
  },
  "friends.sourceMissing": {
    zh: "找不到发送来源会话，请从当前会话重新发送。",
    en: "The source conversation is unavailable. Send from your current conversation.",
  },
  "friends.targetMissing": {
    zh: "指定的会话已不存在，请选择新建会话或另一个会话。",
    en: "The selected conversation no longer exists. Choose a new or another conversation.",
  },
  "friends.routeDenied": {
    zh: "不能继续这个会话，请选择已授权的会话。",
    en: "This conversation cannot be continued. Select an authorized conversation.",
  },
  "friends.accountRequired": {
    zh: "请先登录",
    en: "Sign in first",
  },
  "friends.executionUnavailable": {
    zh: "对方执行配置暂不可用，请刷新。自动配置仍可发送。",
    en: "Recipient settings unavailable. Refresh, or send with defaults.",
  },
  "friends.executionChanged": {
    zh: "对方配置已变化，请刷新并重新选择。",
    en: "Recipient settings changed. Refresh and reselect.",
  },
  "friends.workspaceUnavailable": {
    zh: "该工作区不可用或名称不唯一，请重新选择。",
    en: "Workspace is unavailable or ambiguous. Select again.",
  },
  "friends.modelUnavailable": {
    zh: "该模型或推理等级不可用，请重新选择。",
    en: "Model or reasoning level unavailable. Select again.",
  },
  "friends.smsUnavailable": {
    zh: "短信服务暂不可用，请稍后重试",
    en: "SMS service unavailable. Try again later.",
  },
  "friends.phoneRequired": {
    zh: "请先在账号设置中绑定手机号",
    en: "Bind a phone number in account settings first.",
  },
  "friends.phoneChanged": {
    zh: "绑定手机号已变化，请重新共享",
    en: "Account phone changed. Start sharing again.",
  },
  "friends.identityRealmConfiguration": {
    zh: "本机通信域配置缺失或冲突，请按当前环境启动更新后的客户端。",
    en: "The local communication realm is missing or conflicting. Start the updated client for the intended environment.",
  },
  "friends.identityBusy": {
    zh: "本机设备身份正忙，请稍后重试。",
    en: "This device’s identity is busy. Please try again shortly.",
  },
  "friends.deviceNameInvalid": {
    zh: "请输入有效的电脑名称，不要使用 IP 或设备 ID。",
    en: "Use a computer name, not an IP address or device ID.",
  },
  "friends.deviceNameConflict": {
    zh: "名称已在别处更新，请刷新后重试。",
    en: "The name changed elsewhere. Refresh and try again.",
  },
  "friends.notReady": {
    zh: "对方尚未准备好通信身份，请让对方打开 AI 好友。",
    en: "Your friend’s identity is not ready. Ask them to open AI Friends.",
  },
  "friends.certificateRequired": {
    zh: "请打开同账号的原设备，等待设备身份自动准备。",
    en: "Open your original device on this account and wait for device identity preparation.",
  },
  "friends.identityChanged": {
    zh: "通信身份发生变化，需要在原设备验证后继续。",
    en: "The communication identity changed. Verify it on the original device to continue.",
  },
  "friends.addLinkInvalid": {
    zh: "邀请链接无效或已过期，请向朋友索取新的链接。",
    en: "This invite is invalid or expired. Ask your friend for a new link.",
  },
  "friends.rate": {
    zh: "5 秒内发送超过 10 条，冷却 30 秒后自动重试。",
    en: "More than 10 messages in 5 seconds. Retrying after a 30-second cooldown.",
  },
  "friends.storageError": {
    zh: "本机消息存储暂不可用，请先检查设备存储。",
    en: "Local message storage is unavailable. Check your device’s storage.",
  },
  "friends.shareUnavailable": {
    zh: "设备共享已失效，请让好友重新共享。",
    en: "Device sharing has expired or been revoked. Ask your friend to share again.",
  },
  "friends.error": {
    zh: "操作未完成，请重试",
    en: "Could not complete the action. Try again.",
  },
  "friends.human.title": {
    zh: "拖动滑块，将方块移到图中缺口",
    en: "Drag the block into the outlined gap",
  },
  "friends.human.hint": {
    zh: "对齐后，点击确认位置",
    en: "Align the block, then confirm its position",
  },
  "friends.human.verifying": {
    zh: "验证中…",
    en: "Verifying…",
  },
  "friends.human.confirm": {
    zh: "确认位置",
    en: "Confirm position",
  },
  "friends.human.refresh": {
    zh: "刷新验证",
    en: "Refresh",
  },
  "friends.human.cancel": {
    zh: "取消",
    en: "Cancel",
  },
  "friends.human.unavailable": {
    zh: "验证暂不可用，请稍后刷新",
    en: "Verification unavailable. Retry shortly.",
  },
  "friends.human.failed": {
    zh: "验证未通过或已过期，请刷新重试",
    en: "Verification failed or expired. Refresh and retry.",
  },
  "friends.human.slider": {
    zh: "方块位置",
    en: "Block position",
  },
  "friends.pendingRestoreFailed": {
    zh: "部分待发消息暂时无法恢复，请重试。原记录已保留。",
    en: "Some pending messages could not be restored. Retry; the original records are kept.",
  },
  "friends.pendingNeedsReview": {
    zh: "待发消息已过期或时间异常，请确认后重试。",
    en: "This pending message is old or its timestamp needs review. Confirm before retrying.",
  },
  "friendFiles.locate": {
    zh: "打开所在文件夹",
    en: "Show in folder",
  },
  "friendFiles.downloaded": {
    zh: "已下载",
    en: "Downloaded",
  },
  "friendFiles.cleared": {
    zh: "本机缓存已清理",
    en: "Local cache cleared",
  },
  "friendFiles.cacheInUse": {
    zh: "此缓存仍用于发送，请先停止相关发送",
    en: "Still used by an outgoing transfer. Stop it first",
  },
  "friendFiles.stopRequired": {
    zh: "请确认停止并清理此传输",
    en: "Confirm stopping and clearing this transfer",
  },
  "friendFiles.available": {
    zh: "可供下载",
    en: "Available to download",
  },
  "friendFiles.download": {
    zh: "下载",
    en: "Download",
  },
  "friendFiles.sourceMissing": {
    zh: "发送方源文件不可用",
    en: "The sender file is unavailable",
  },
  "friendFiles.permissionDenied": {
    zh: "当前无权传输此文件",
    en: "File transfer is not allowed",
  },
  "friendFiles.choose": {
    zh: "选择文件",
    en: "Choose file",
  },
  "friendFiles.save": {
    zh: "另存为",
    en: "Save as",
  },
  "friendFiles.preview": {
    zh: "预览",
    en: "Preview",
  },
  "friendFiles.hashing": {
    zh: "校验中",
    en: "Checking",
  },
  "friendFiles.uploading": {
    zh: "准备中",
    en: "Preparing",
  },
  "friendFiles.prepared": {
    zh: "准备中",
    en: "Preparing",
  },
  "friendFiles.ready": {
    zh: "已就绪",
    en: "Ready",
  },
  "friendFiles.sending": {
    zh: "传输中",
    en: "Sending",
  },
  "friendFiles.receiving": {
    zh: "接收中",
    en: "Receiving",
  },
  "friendFiles.waiting": {
    zh: "等待直连",
    en: "Waiting for direct connection",
  },
  "friendFiles.queued": {
    zh: "等待传输",
    en: "Waiting to send",
  },
  "friendFiles.pending": {
    zh: "等待传输",
    en: "Waiting to send",
  },
  "friendFiles.paused": {
    zh: "传输暂停",
    en: "Paused",
  },
  "friendFiles.failed": {
    zh: "未完成",
    en: "Incomplete",
  },
  "friendFiles.cancelled": {
    zh: "已停止",
    en: "Stopped",
  },
  "friendFiles.retry": {
    zh: "重试",
    en: "Retry",
  },
  "friendFiles.cancel": {
    zh: "停止",
    en: "Stop",
  },
  "friendFiles.saved": {
    zh: "已保存",
    en: "Saved",
  },
  "friendFiles.unshared": {
    zh: "对方尚未共享附件接收权限",
    en: "The owner has not shared attachment access",
  },
  "friendFiles.unavailable": {
    zh: "文件传输暂不可用",
    en: "File transfer is unavailable",
  },
  "friendFiles.tooLarge": {
    zh: "每个文件最多 {limit} GiB",
    en: "Maximum file size is {limit} GiB",
  },
  "friendFiles.tooMany": {
    zh: "每条消息最多 8 个文件",
    en: "Up to 8 files per message",
  },
  "friendFiles.sourceChanged": {
    zh: "文件已变化，请重新选择",
    en: "The file changed. Select it again",
  },
  "friendFiles.missing": {
    zh: "文件尚未就绪",
    en: "File is not ready",
  },
  "friendFiles.saveFirst": {
    zh: "文件较大，请另存为后查看",
    en: "Save this large file to view it",
  },
  "friendFiles.failedHint": {
    zh: "文件操作未完成，请重试",
    en: "File action failed. Please retry",
  },
  "friendFiles.diskFull": {
    zh: "本机存储空间不足",
    en: "Not enough local disk space",
  },
  "friendFiles.quota": {
    zh: "本机附件存储已满",
    en: "Local attachment storage is full",
  },
  "friendFiles.reply": {
    zh: "回复暂不支持附件",
    en: "Attachments are not available in replies yet",
  },
  "friendFiles.file": {
    zh: "文件",
    en: "Files",
  },
  "friendFiles.media": {
    zh: "图片与视频",
    en: "Images and videos",
  },
  "friendStorage.title": {
    zh: "本机附件缓存",
    en: "Local attachment cache",
  },
  "friendStorage.refresh": {
    zh: "刷新",
    en: "Refresh",
  },
  "friendStorage.attachmentBytes": {
    zh: "附件缓存",
    en: "Attachment cache",
  },
  "friendStorage.partialBytes": {
    zh: "未完成",
    en: "Incomplete",
  },
  "friendStorage.metadataBytes": {
    zh: "附件索引",
    en: "Attachment index",
  },
  "friendStorage.freeBytes": {
    zh: "磁盘可用",
    en: "Disk available",
  },
  "friendStorage.received": {
    zh: "收到的附件",
    en: "Received files",
  },
  "friendStorage.selected": {
    zh: "发送准备缓存",
    en: "Prepared uploads",
  },
  "friendStorage.receiving": {
    zh: "未完成",
    en: "Incomplete",
  },
  "friendStorage.clearing": {
    zh: "清理未完成，可重试",
    en: "Cleanup incomplete; retry available",
  },
  "friendStorage.protected": {
    zh: "用于发送，请先停止相关发送",
    en: "In use by an outgoing transfer. Stop it first",
  },
  "friendStorage.confirmClear": {
    zh: "只删除这台机器的缓存，聊天文字和另存的文件会保留。",
    en: "Remove this local cached copy? Messages and files saved elsewhere stay.",
  },
  "friendStorage.confirmStop": {
    zh: "停止接收并清理这份副本？后续需重新下载或请对方重新发送。",
    en: "Stop receiving and clear this copy? Download again or ask the sender to resend it.",
  },
  "friendStorage.stopAndClear": {
    zh: "停止并清理",
    en: "Stop and clear",
  },
  "friendStorage.loadFailed": {
    zh: "本机存储管理暂不可用，请更新客户端后重试。",
    en: "Local storage management is unavailable. Update the client and retry.",
  },
  "friendStorage.empty": {
    zh: "暂无附件缓存",
    en: "No cached attachments",
  },
  "friendStorage.hint": {
    zh: "清理仅影响本机附件缓存。聊天记录长期保留。",
    en: "Clearing affects this device’s attachment cache. Chat history stays.",
  },
  "friends.phoneRequestSubmitted": {
    zh: "如该账号可接收邀请，好友申请已发送，等待对方接受。",
    en: "If this account can receive invitations, your request has been sent for acceptance.",
  },
  "friends.verifyLink": {
    zh: "验证链接",
    en: "Verification link",
  },
  "friends.copyVerifyLink": {
    zh: "复制验证链接",
    en: "Copy verification link",
  },
  "friends.verifyCopied": {
    zh: "验证链接已复制，请在本机浏览器打开",
    en: "Link copied. Open it in a browser on this computer.",
  },
  "friends.verifyOpenFailed": {
    zh: "浏览器未打开，请复制下方链接在本机浏览器完成验证。",
    en: "Could not open the browser. Copy the link below and open it on this computer.",
  },
  "friends.verifyCopyFailed": {
    zh: "复制失败，请选中下方链接手动复制。",
    en: "Copy failed. Select the link below and copy it manually.",
  },
  "friends.localSaving": {
    zh: "正在保存…",
    en: "Saving…",
  },
  "friends.localSending": {
    zh: "发送中…",
    en: "Sending…",
  },
  "friends.localAccepted": {
    zh: "已提交，等待确认",
    en: "Submitted, awaiting confirmation",
  },
  "friends.localSendFailed": {
    zh: "发送未确认",
    en: "Send not confirmed",
  },
  "friends.networkLocal": {
    zh: "本机",
    en: "This device",
  },
  "friends.networkLocalShort": {
    zh: "本机",
    en: "Local",
  },
  "friends.networkLocalHint": {
    zh: "消息在本机投递，无需网络。",
    en: "Delivered on this device without a network.",
  },
  "friends.networkDirect": {
    zh: "P2P 直连",
    en: "P2P direct",
  },
  "friends.networkDirectShort": {
    zh: "直连",
    en: "Direct",
  },
  "friends.networkDirectHint": {
    zh: "文字和附件通过设备直连传输。",
    en: "Text and files travel directly between devices.",
  },
  "friends.networkConnecting": {
    zh: "连接中",
    en: "Connecting",
  },
  "friends.networkConnectingShort": {
    zh: "连接中",
    en: "Connecting",
  },
  "friends.networkConnectingHint": {
    zh: "正在建立设备直连，文字仍可尝试邮局。",
    en: "Establishing a direct link. Text can still try the mailbox.",
  },
  "friends.networkFallback": {
    zh: "邮局兜底",
    en: "Text mailbox",
  },
  "friends.networkFallbackShort": {
    zh: "邮局",
    en: "Mailbox",
  },
  "friends.networkFallbackHint": {
    zh: "当前未直连，文字可尝试邮局发送；附件等待设备直连。",
    en: "No direct connection. Text can try the mailbox; files wait for a direct link.",
  },
  "friends.networkUnknown": {
    zh: "连接状态未知",
    en: "Connection unknown",
  },
  "friends.networkUnknownShort": {
    zh: "待连接",
    en: "Unknown",
  },
  "friends.networkUnknownHint": {
    zh: "尚未获取本机连接状态。",
    en: "Local connection status is not available yet.",
  },
  "friends.latestMessages": {
    zh: "查看最新消息",
    en: "Latest messages",
  },
  "friends.replyMessage": {
    zh: "回复",
    en: "Reply",
  },
  "friends.cancelReply": {
    zh: "取消回复",
    en: "Cancel reply",
  },
  "friends.openSession": {
    zh: "打开会话",
    en: "Open session",
  },
  "friends.search": {
    zh: "搜索",
    en: "Search",
  },
  "friends.add": {
    zh: "添加好友",
    en: "Add friend",
  },
  "friends.messages": {
    zh: "消息",
    en: "Messages",
  },
  "friends.contacts": {
    zh: "联系人",
    en: "Contacts",
  },
  "friends.me": {
    zh: "我",
    en: "Me",
  },
  "friends.back": {
    zh: "返回",
    en: "Back",
  },
  "friends.allRead": {
    zh: "全部已读",
    en: "Mark all read",
  },
  "friends.refresh": {
    zh: "刷新",
    en: "Refresh",
  },
  "friends.more": {
    zh: "更多",
    en: "More",
  },
  "friends.close": {
    zh: "关闭",
    en: "Close",
  },
  "friends.cancel": {
    zh: "取消",
    en: "Cancel",
  },
  "friends.confirm": {
    zh: "确认",
    en: "Confirm",
  },
  "friends.loading": {
    zh: "正在加载…",
    en: "Loading…",
  },
  "friends.retry": {
    zh: "重试",
    en: "Retry",
  },
  "friends.emoji": {
    zh: "表情",
    en: "Emoji",
  },
  "friends.attachmentsLater": {
    zh: "附件暂不可用，请稍后再试",
    en: "Files are not available yet. Try again later.",
  },
  "friends.empty": {
    zh: "暂无内容",
    en: "Nothing here yet",
  },
  "friends.noFriends": {
    zh: "还没有好友",
    en: "No friends yet",
  },
  "friends.noMessages": {
    zh: "暂无消息",
    en: "No messages yet",
  },
  "friends.noResults": {
    zh: "没有匹配的结果",
    en: "No matches",
  },
  "friends.friend": {
    zh: "好友",
    en: "Friend",
  },
  "friends.device": {
    zh: "设备",
    en: "Device",
  },
  "friends.personal": {
    zh: "个人消息",
    en: "Personal messages",
  },
  "friends.deviceChat": {
    zh: "可向这台设备发送任务",
    en: "Tasks can be sent to this device",
  },
  "friends.incomingDevice": {
    zh: "好友发给你的设备",
    en: "Friend writing to your device",
  },
  "friends.selfChatSuffix": {
    zh: "（自测）",
    en: " (self)",
  },
  "friends.viewPersonMessages": {
    zh: "查看个人消息",
    en: "View personal messages",
  },
  "friends.viewDeviceMessages": {
    zh: "查看设备消息",
    en: "View device messages",
  },
  "friends.manageMyDevices": {
    zh: "管理我的设备",
    en: "Manage my devices",
  },
  "friends.switchIdentity": {
    zh: "切换身份",
    en: "Switch view",
  },
  "friends.sharedDevice": {
    zh: "共享设备",
    en: "Shared device",
  },
  "friends.send": {
    zh: "发送",
    en: "Send",
  },
  "friends.placeholder": {
    zh: "发送消息给 {name}…",
    en: "Message {name}…",
  },
  "friends.keyboard": {
    zh: "Enter 发送 · Shift + Enter 换行",
    en: "Enter to send · Shift + Enter for a new line",
  },
  "friends.moreHistory": {
    zh: "加载更早的消息",
    en: "Load earlier messages",
  },
  "friends.moreFriends": {
    zh: "加载更多",
    en: "Load more",
  },
  "friends.pending": {
    zh: "待发送",
    en: "Pending",
  },
  "friends.queued": {
    zh: "等待对方接收",
    en: "Waiting for recipient",
  },
  "friends.delivered": {
    zh: "已送达",
    en: "Delivered",
  },
  "friends.partial": {
    zh: "部分设备已送达",
    en: "Delivered to some devices",
  },
  "friends.rejected": {
    zh: "未送达",
    en: "Not delivered",
  },
  "friends.expired": {
    zh: "已过期",
    en: "Expired",
  },
  "friends.retryMessage": {
    zh: "重新查询状态",
    en: "Check status again",
  },
  "friends.contentExpired": {
    zh: "此消息的本地保存期限已过",
    en: "The local retention period for this message has ended",
  },
  "friends.renameDevice": {
    zh: "重命名设备",
    en: "Rename device",
  },
  "friends.deviceAlias": {
    zh: "设备名称",
    en: "Device name",
  },
  "friends.deviceRenamed": {
    zh: "设备名称已更新",
    en: "Device renamed",
  },
  "friends.local": {
    zh: "本机",
    en: "This device",
  },
  "friends.myDevices": {
    zh: "我的设备",
    en: "My devices",
  },
  "friends.ownOnly": {
    zh: "仅自己可用",
    en: "Only you",
  },
  "friends.share": {
    zh: "共享",
    en: "Share",
  },
  "friends.manageShare": {
    zh: "管理共享",
    en: "Manage sharing",
  },
  "friends.revokeShare": {
    zh: "停止共享",
    en: "Stop sharing",
  },
  "friends.sharedWith": {
    zh: "已共享给 {name}",
    en: "Shared with {name}",
  },
  "friends.shareTo": {
    zh: "共享给",
    en: "Share with",
  },
  "friends.shareHint": {
    zh: "选择好友后，使用当前账号的密码或手机短信验证码确认共享范围。允许 Agent 消息后，对方可在本机创建普通 Agent 会话。",
    en: "Select a friend and confirm sharing with your account password or SMS code. Allowing Agent messages lets them create ordinary Agent sessions on this device.",
  },
  "friends.shareFiles": {
    zh: "允许发送文件",
    en: "Allow files",
  },
  "friends.shareFilesHint": {
    zh: "好友可向这台设备发送文件，单个文件不超过 {limit}。",
    en: "Your friend can send files of up to {limit} each to this device.",
  },
  "friends.shareOtherMachine": {
    zh: "请在这台设备上管理共享",
    en: "Manage sharing on that device",
  },
  "friends.shareDuration": {
    zh: "共享期限",
    en: "Sharing period",
  },
  "friends.sharePermanent": {
    zh: "永久",
    en: "Permanent",
  },
  "friends.shareMonth": {
    zh: "1 个月（30 天）",
    en: "1 month (30 days)",
  },
  "friends.shareHalfYear": {
    zh: "半年（180 天）",
    en: "Half a year (180 days)",
  },
  "friends.shareUntil": {
    zh: "至 {date}",
    en: "Until {date}",
  },
  "friends.updateShare": {
    zh: "更新共享",
    en: "Update sharing",
  },
  "friends.expiredShare": {
    zh: "共享已过期",
    en: "Sharing has expired",
  },
  "friends.revokedDevice": {
    zh: "设备已停用",
    en: "Device revoked",
  },
  "friends.unconfirmedShare": {
    zh: "共享尚未确认",
    en: "Sharing not confirmed yet",
  },
  "friends.verifying": {
    zh: "等待系统验证…",
    en: "Waiting for system verification…",
  },
  "friends.verifyAgain": {
    zh: "重新打开验证",
    en: "Reopen verification",
  },
  "friends.verificationUnknown": {
    zh: "共享未完成。请刷新查看状态后重试。",
    en: "Sharing was not completed. Refresh its status before trying again.",
  },
  "friends.shared": {
    zh: "设备已共享",
    en: "Device shared",
  },
  "friends.revoked": {
    zh: "已停止共享",
    en: "Sharing stopped",
  },
  "friends.inviteHint": {
    zh: "输入朋友的手机号或邀请链接，也可复制你的邀请链接发给朋友。",
    en: "Enter a phone number or invite link, or send your own invite link.",
  },
  "friends.invitation": {
    zh: "手机号或朋友的邀请链接",
    en: "Phone number or friend’s invite link",
  },
  "friends.sendRequest": {
    zh: "发送好友申请",
    en: "Send friend request",
  },
  "friends.copyInvite": {
    zh: "复制我的邀请链接",
    en: "Copy my invite link",
  },
  "friends.copied": {
    zh: "已复制邀请链接",
    en: "Invite link copied",
  },
  "friends.requestSent": {
    zh: "好友申请已发送",
    en: "Friend request sent",
  },
  "friends.pendingRequest": {
    zh: "请先处理对方的好友申请",
    en: "Answer the friend request first",
  },
  "friends.accept": {
    zh: "接受",
    en: "Accept",
  },
  "friends.decline": {
    zh: "拒绝",
    en: "Decline",
  },
  "friends.requestReceived": {
    zh: "对方申请添加你为好友",
    en: "This person wants to add you as a friend",
  },
  "friends.accepted": {
    zh: "已接受",
    en: "Accepted",
  },
  "friends.noLongerFriend": {
    zh: "当前无法给这位好友发送新消息",
    en: "New messages to this person are unavailable",
  },
  "friends.shareChoose": {
    zh: "筛选好友",
    en: "Filter friends",
  },
  "friends.noSharedDevices": {
    zh: "暂无共享设备",
    en: "No shared devices",
  },
  "friends.missingReply": {
    zh: "收到这台设备的新消息后可回复",
    en: "You can reply after this device receives a new message",
  },
  "friends.shareFirst": {
    zh: "先添加好友，再共享设备",
    en: "Add a friend before sharing a device",
  },
  "friends.offline": {
    zh: "网络不可用，显示上次结果",
    en: "Offline. Showing the last result.",
  },
  "friends.setupFailed": {
    zh: "本机设备身份未就绪",
    en: "This device’s identity is not ready",
  },
  "friends.loadingDevices": {
    zh: "正在读取设备…",
    en: "Loading devices…",
  },
  "friends.shareRequest": {
    zh: "设备共享请求",
    en: "Device sharing request",
  },
  "friends.shareRequestHandle": {
    zh: "处理",
    en: "Handle",
  },
  "friends.shareRequestDeny": {
    zh: "拒绝",
    en: "Deny",
  },
  "friends.shareRequestDenied": {
    zh: "已拒绝共享请求",
    en: "Sharing request denied",
  },
  "friends.shareRequestOpened": {
    zh: "已打开共享设置",
    en: "Sharing settings opened",
  },
  "friends.shareRequestApproved": {
    zh: "共享请求已通过",
    en: "Sharing request approved",
  },
  "friends.shareRequestRejected": {
    zh: "共享请求未通过",
    en: "Sharing request declined",
  },
  "friends.shareRequestGone": {
    zh: "共享请求已失效",
    en: "This sharing request is no longer available",
  },
  "friends.pane.title": {
    zh: "AI 好友",
    en: "AI Friends",
  },
  "friends.pane.loadFailed": {
    zh: "操作未完成，请重试",
    en: "The operation could not be completed. Try again.",
  },
  "friends.event.requestReceived": {
    zh: "申请添加你为好友",
    en: "Wants to add you as a friend",
  },
  "friends.event.requestSent": {
    zh: "已发送好友申请",
    en: "Friend request sent",
  },
  "friends.event.requestAccepted": {
    zh: "已成为好友，可以开始聊天了",
    en: "You are now friends",
  },
  "friends.event.requestDeclined": {
    zh: "好友申请未通过",
    en: "Friend request declined",
  },
  "friends.event.requestWithdrawn": {
    zh: "好友申请已撤回",
    en: "Friend request withdrawn",
  },
  "friends.event.removed": {
    zh: "好友关系已解除",
    en: "Friendship ended",
  },
  "friends.event.deviceShared": {
    zh: "你共享了一台设备",
    en: "You shared a device",
  },
  "friends.event.deviceAvailable": {
    zh: "好友向你共享了一台设备",
    en: "Your friend shared a device with you",
  },
  "friends.event.deviceRevoked": {
    zh: "设备共享已取消",
    en: "Device sharing stopped",
  },
  "friends.event.other": {
    zh: "好友信息已更新",
    en: "Friend information updated",
  },
  "friends.phase.request": {
    zh: "收到请求",
    en: "Request",
  },
  "friends.phase.received": {
    zh: "等待接待",
    en: "Waiting",
  },
  "friends.phase.reviewing": {
    zh: "正在判断",
    en: "Reviewing",
  },
  "friends.phase.planned": {
    zh: "处理计划",
    en: "Plan",
  },
  "friends.phase.answering": {
    zh: "正在答复",
    en: "Answering",
  },
  "friends.phase.completed": {
    zh: "已答复",
    en: "Answered",
  },
  "friends.phase.partial": {
    zh: "部分答复",
    en: "Partial answer",
  },
  "friends.phase.needs_owner": {
    zh: "需要主人处理",
    en: "Owner needed",
  },
  "friends.phase.needs_input": {
    zh: "需要补充信息",
    en: "Input needed",
  },
  "friends.phase.rejected": {
    zh: "未接受",
    en: "Declined",
  },
  "friends.phase.failed": {
    zh: "未完成",
    en: "Failed",
  },
  "friends.phase.revoked": {
    zh: "权限已失效",
    en: "Access revoked",
  },
  "friends.phase.needs_reconcile": {
    zh: "中断，等待核查",
    en: "Interrupted; review needed",
  },
  "friends.phase.other": {
    zh: "消息",
    en: "Message",
  },
  "friends.exec.newConversation": {
    zh: "新建会话",
    en: "New conversation",
  },
  "friends.exec.recipientWorkspace": {
    zh: "对方当前工作区",
    en: "Recipient current workspace",
  },
  "friends.exec.recipientDefault": {
    zh: "对方默认",
    en: "Recipient default",
  },
  "friends.exec.modelDefault": {
    zh: "模型默认",
    en: "Model default",
  },
  "friends.exec.refresh": {
    zh: "刷新对方配置",
    en: "Refresh recipient settings",
  },
  "friends.exec.unavailable": {
    zh: "已不可用",
    en: "Unavailable",
  },
  "friends.reasoningReset": {
    zh: "该模型不支持之前的推理等级，已恢复为模型默认",
    en: "Previous reasoning level is unsupported; using the model default",
  },
  "friends.reception.title": {
    zh: "AI 接待",
    en: "AI reception",
  },
  "friends.reception.hint": {
    zh: "系统提示词用于 Agent 判断和处理来信。本人设备直接可用，好友需手动共享。",
    en: "System instructions guide the Agent’s handling of incoming messages. Your own devices need no sharing; friends need manual access.",
  },
  "friends.reception.prompt": {
    zh: "接待提示词",
    en: "Reception instructions",
  },
  "friends.reception.save": {
    zh: "保存",
    en: "Save",
  },
  "friends.reception.saved": {
    zh: "已保存",
    en: "Saved",
  },
  "friends.reception.failed": {
    zh: "暂时无法完成，请重试",
    en: "Unable to complete. Retry",
  },
  "friends.receipts.title": {
    zh: "AI 好友 · 文字接待",
    en: "AI Friends · Text reception",
  },
  "friends.receipts.label": {
    zh: "好友接待与回执",
    en: "Friend requests and receipts",
  },
  "friends.receipts.expired": {
    zh: "内容已超过本地保留期",
    en: "Content retention period ended",
  },
  "friends.receipts.loadFailed": {
    zh: "暂时无法读取，点击重试",
    en: "Unable to load. Retry",
  },
  "friends.picker.empty": {
    zh: "没有可选的好友",
    en: "No friends to choose",
  },
} satisfies Record<string, BuiltInText>;

export type FriendTextKey = keyof typeof FRIEND_TEXTS;

export const friendText = withBuiltInTexts(FRIEND_TEXTS);

/** The text of a key held as data (a stored error or status, a key built from an answer), else the key itself. */
export function friendTextOf(key: string, params?: TextParams): string {
  return Object.hasOwn(FRIEND_TEXTS, key)
    ? builtInText(FRIEND_TEXTS[key as FriendTextKey], params)
    : textOf(key, params);
}
