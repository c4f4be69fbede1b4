// Every key the text tables hold, one entry per group of keys that share their first two segments
// (keys of only two segments are grouped under their namespace): the group, then the rest of each
// key in table order, itself possibly dotted.
const GROUPS: ReadonlyArray<readonly [group: string, rest: string]> = [
  [
    "settings.additionalModels",
    "applyReference, referenceApplied, add, title, hint, id, label, template, advanced, capabilityHint, context, output, reasoning, vision, saved, removed, configured, empty, removeConfirm, missingTemplate, loadFailed",
  ],
  ["settings", "title, loadFailed, empty, requiresRestart"],
  [
    "settings.nav",
    "deps, providers, permissions, extensions, mcp, skills, memory, display, storage, about, personalization, usage, pricing, mobile, privacy",
  ],
  [
    "settings.deps",
    "tip, unavailable, state.ready, state.downloading, state.failed, state.pending, attempts, aiRepair, copyPrompt, openRepair, repairBusy, repairStateChanged, repairNoModel, repairFailed, repairFetchFailed, copyFailed, copied, coreBlocked, capacityUnknown, disk, defender.title, defender.explanation, defender.consent, defender.confirm, defender.revokeTitle, defender.revokeExplanation, defender.revokeConfirm, defender.active, defender.added, defender.already_present, defender.cancelled, defender.failed, defender.unknown, defender.revoked, defender.integrityChanged, defender.denied",
  ],
  [
    "settings.providers",
    "oauthDepWaiting, oauthDepWaitingNoPercent, oauthDepFailed, oauthGoDeps, connected, notConnected, disconnectDone, topTitle, topLegend, searchPlaceholder, registryFootnote, rivivuManagedNote, respawnToast, reasoningCount, authOAuth, authApiKey, oauthLogin, oauthTitle, oauthConnectTip, oauthStarting, oauthWaiting, oauthOpenBrowser, oauthCopied, accountsTitle, accountsEmpty, accountsLoadFailed, accountsProbing, accountsActive, accountsDisabled, accountCurrent, accountStandby, keyServingNote, accountExpires, accountReset, accountSwitch, accountSwitchTip, accountSwitchConfirm, accountEnable, accountDisconnect, accountDisconnectConfirm, accountAdd, accountSwitched, accountEnabled, accountDisconnected, oauthManualCode, oauthSubmitCode, oauthCompleted, oauthFailed, apiKeyLogin, apiKeyPlaceholder, apiKeyInvalid, apiKeySaved, poolTitle, poolTabOauth, poolTabKeys, poolCurrent, poolExpandTip, keyLoadFailed, keyEmpty, keyUnnamed, keyAddedAt, keySetCurrent, keyRename, keyDelete, keyDeleteConfirm, keyAddTitle, keyLabelPlaceholder, keyAdd, keyAddHint, keyActivated, rotationHistory, rotationHistoryEmpty, rotationAttempt, rotationFrom, rotationOkRotated, rotationOkExhausted, rotationOkFailed, rotationOkNoPool, accountSwitchBackTip, keyRemoved, keyRenamed, kimiCompatWarn, customListTitle, customSubtitle, customName, customNamePlaceholder, customBaseUrlLabel, customBaseUrlPlaceholder, customApiKeyLabel, customApiKey, customModelsLabel, customModels, customInvalid, customSaved, customApiTypeLabel, customApiType.openai-completions, customApiType.openai-responses, customApiType.anthropic-messages, customFetchModels, customFetching, customFetchInvalid, customFetchEmpty, customFetchedTitle, customFetchApply, customFetchSelectAll, customFetchSelectNone, customAdvanced, customAuthHint.openai-completions, customAuthHint.openai-responses, customAuthHint.anthropic-messages, customHeadersLabel, customHeaderAdd, customHeaderKey, customHeaderValue, customModelsPathLabel, customTimeoutLabel, customRefresh, customRefreshDone, customRefreshNone, modelCount, modelsTitle, modelsSubtitle, modelsEmpty, refreshModels, refreshModelsHint, refreshingModels, refreshModelsDone, refreshModelsFailed, reloadFailed",
  ],
  [
    "settings.subagentModels",
    "title, subtitle, loadFailed, unsupported, current, defaultOption, restoreDefault, pickPlaceholder, levelDefault, tabSmol, tabSmolDesc, tabSlow, tabSlowDesc, tabDesigner, tabDesignerDesc, tabTiny, tabTinyDesc",
  ],
  [
    "settings.permissions",
    "modeTitle, mode.alwaysAskDesc, mode.writeDesc, mode.yoloDesc, rulesTitle, rulesEmpty, ruleTool, rulePattern, ruleDecision, ruleSource, decision.allow, decision.ask, decision.deny, sourceManual, sourceAlways, advancedTitle, headlessTitle, headlessTip, headless.deny, headless.allowRead, dangerTitle, dangerTip",
  ],
  ["settings.agent", "behaviorTitle, autoCompactionTitle, autoCompactionTip, autoRetryTitle, autoRetryTip"],
  [
    "settings.extensions",
    "empty, installHint, installOnline, installOnlineTip, installTitle, installPlaceholder, installDesc, browseMarket, browseMarketTip, installSubmit, installSuccess, scopeTip, sourceBuiltin, sourceUser",
  ],
  [
    "settings.mcp",
    "empty, add, addTitle, name, transport, command, args, env, url, invalid, duplicate, levelProject, levelUser, envCount, configPath, configPathTip",
  ],
  ["settings.skills", "empty, reload, reloaded, sourceUser, sourceProject, sourceClaude, sourceAgents"],
  [
    "settings.display",
    "themeTitle, baseTitle, baseTip, base.light, base.dark, base.system, themeSystem, themeSystemTip, themeCorrupted, themeBuiltin, themeUser, themeName.charcoal, themeName.white, themeName.aurora-purple, themeName.aurora-blue, themeName.matte, themeName.paper, themeName.dawn, themeName.high-contrast, themeImport, themeImportSuccess, themeImportFailed, themeImportTooLarge, otherTitle, languageTitle, fontSizeTitle, fontSize.s, fontSize.m, fontSize.l, fontSize.xl, fontSize.xxl, fontSize.xxxl, reduceMotionTitle, reduceMotionTip",
  ],
  ["settings.theme", "corruptedFallback"],
  [
    "settings.memory",
    "generalTitle, backendTitle, backendTip, backend.off, backend.local, backend.mnemopi, backend.hindsight, modelTitle, modelTip, autolearnTitle, autolearnTip, autolearnAuto, autolearnAutoTip, showAdvanced, hideAdvanced, knobsTitle, knobsTip, maxRolloutAgeDays, maxRolloutAgeDaysTip, minRolloutIdleHours, minRolloutIdleHoursTip, maxRolloutsPerStartup, maxRolloutsPerStartupTip, summaryInjectionTokenLimit, summaryInjectionTokenLimitTip, statusTitle, statusBuilt, statusEmpty, lastBuildAt, summaryChars, clear, clearConfirm, clearDone, scoping.global, scoping.per-project, scoping.per-project-tagged, mn.sectionTitle, mn.sectionTip, mn.scoping, mn.scopingTip, mn.embeddingVariant, mn.embeddingVariantTip, mn.variant.en, mn.variant.multilingual, mn.autoRecall, mn.autoRecallTip, mn.autoRetain, mn.autoRetainTip, mn.llmMode, mn.llmModeTip, mn.llmMode.none, mn.llmMode.smol, mn.llmMode.remote, mn.dbPath, mn.dbPathTip, mn.bank, mn.bankTip, mn.polyphonicRecall, mn.polyphonicRecallTip, mn.enhancedRecall, mn.enhancedRecallTip, mn.proactiveLinking, mn.proactiveLinkingTip, mn.noEmbeddings, mn.noEmbeddingsTip, mn.embeddingModel, mn.embeddingModelTip, mn.embeddingApiUrl, mn.embeddingApiUrlTip, mn.embeddingApiKey, mn.embeddingApiKeyTip, mn.llmBaseUrl, mn.llmBaseUrlTip, mn.llmApiKey, mn.llmApiKeyTip, mn.llmModel, mn.llmModelTip, hs.sectionTitle, hs.sectionTip, hs.apiUrl, hs.apiUrlTip, hs.apiToken, hs.apiTokenTip, hs.bankId, hs.bankIdTip, hs.scoping, hs.scopingTip, hs.autoRecall, hs.autoRecallTip, hs.autoRetain, hs.autoRetainTip, hs.retainMode, hs.retainModeTip, hs.retainMode.full, hs.retainMode.lastTurn, hs.mentalModels, hs.mentalModelsTip, hs.mentalModelAutoSeed, hs.mentalModelAutoSeedTip, hs.deployTitle, hs.deployCopy, hs.deployCopied, hs.deployCopyFailed, hs.cloudManaged, hs.cloudExpired, hs.cloudExpiredTip, hs.cloudManagedTip, hs.cloudBannerTitle, hs.cloudBannerTip, hs.cloudConnect, hs.sourceTitle, hs.sourceTip, hs.source.cloud, hs.source.custom, hs.migrate, hs.migrateDone, hs.deployPrompt, hs.banks.title, hs.banks.scope, hs.banks.scopeTip, hs.banks.scopeWorkspace, hs.banks.scopeCustom, hs.banks.bankIdPlaceholder, hs.banks.createShared, hs.banks.createPlaceholder, hs.banks.createDone, hs.banks.personalBank, hs.banks.personalBankTip, hs.banks.personalEmpty, hs.banks.sharedBanks, hs.banks.sharedEmpty, hs.banks.sharedFrom, hs.banks.members, hs.banks.owner, hs.banks.memberPending, hs.banks.role.read, hs.banks.role.write, hs.banks.invite, hs.banks.invitePhonePlaceholder, hs.banks.phoneInvalid, hs.banks.lookup, hs.banks.phoneNotFound, hs.banks.foundUser, hs.banks.inviteSent, hs.banks.revoke, hs.banks.export, hs.banks.exportDone, hs.banks.import, hs.banks.importTip, hs.banks.importDone, hs.banks.importInvalid, hs.banks.delete, hs.banks.deleteConfirm, hs.banks.deleteDone, hs.banks.deletedCurrent, hs.banks.loadFailed, hs.banks.recallToggle, hs.banks.recallSetTip",
  ],
  [
    "settings.personal",
    "personaTitle, personaTip, identity, identityTip, industry, industryPlaceholder, hobbies, hobbiesPlaceholder, focus, focusPlaceholder, reanswer, reanswerTip, saved, modelTitle, defaultModel, defaultModelTip, defaultThinking, defaultThinkingTip, ttsTitle, auxTitle, auxModel, auxModelTip, asrModel, asrModelTip, auxTtsModel, auxTtsModelTip, auxDefault, ttsVoice, ttsVoiceTip, ttsDigestPrompt, ttsDigestPromptTip, ttsDigestExpandHint, ttsDigestScope, ttsDigestScopeTip, ttsDigestScopeLast, ttsDigestScopeRecent2, ttsDigestScopeAll, ttsDigestSaved",
  ],
  [
    "settings.usage",
    "range.day, range.week, range.month, estimateNote, dim.all, dim.vask, dim.third, trend.title, chart.line, chart.bar, total.tokens, total.cost, total.messages, rank.title, rank.real, rank.estimated, detail.until, detail.io, nontoken.title, nontoken.total, nontoken.empty, empty, emptyTip, sync.last, sync.never, currency.cny, currency.usd, group.vask, group.priced, group.unpriced, group.unpricedNote, third.rateNote, third.note, total.costThird, tokensUnit, cost.detailTitle, cost.detailOpen, cost.detailCollapse, cost.detailCap, cost.unauth, cost.unauthTip, cost.pagePrev, cost.pageNext, cost.pageInfo, refresh, refreshTip, poolPartial, nontoken.legacy, billingMode.token, billingMode.request, billingMode.image, billingMode.character, billingMode.second, quantity.token, quantity.request, quantity.image, quantity.character, quantity.second",
  ],
  [
    "settings.pricing",
    "modelsTitle, servicesTitle, col.service, col.price, col.effective, rate, asOfModels, asOfServices, failed, failedTip, retry, empty, unitPerM, perUnit, tokenIn, tokenOut, creditsUnit, unpriced, unit.token, unit.image, unit.request, unit.character, unit.second, group.text, group.image, group.video, group.audio, group.music, group.other, provider.other, billing.token, billing.per_request, billing.image, billing.character, billing.audio_second, billing.video_second, rateCny, rateNote",
  ],
  [
    "settings.billing",
    "scene.ai, scene.appCreate, scene.monthlyRent, scene.recharge, scene.grant, scene.tip, scene.adjust, scene.proof, detail.balanceAfter",
  ],
  [
    "settings.mobile",
    "directTitle, loginUnauth, loginUnauthTip, toDownload, toLogin, downloadHeading, downloadTip, downloadQrAlt, downloadOpen",
  ],
  ["settings.about", "versionTitle, version, versionTip, unknown, docsTitle, docsLabel, docsTip, docsOpen"],
  [
    "settings.directConnect",
    "recheck, ready.yes, ready.no, way.lan, way.cellular, way.post, state.ok, state.okLan, state.fail, state.post, cellular.active, cellular.lastOk, advanced.title, fix.button, fix.failed, fix.foundRouter, fix.verifyOk, fix.verifyFail, fix.verifyUnknown, fix.noUpnpTitle, fix.noUpnpDesc, fix.step1, fix.step2, fix.step3, fix.openRouter, fix.guessedNote, fix.recheckAfter",
  ],
  [
    "settings.privacy",
    "title, isPrivate, isPrivateTip, cardsFrom, cardsFromTip, cardsFrom.everyone, cardsFrom.friends, presenceVisible, presenceVisibleTip, presenceVisible.friends, presenceVisible.none, searchablePhone, searchableVaskId",
  ],
  [
    "common",
    "save, cancel, delete, add, connect, disconnect, login, logout, openFolder, refresh, close, copy, copyFailed, retry, confirm, back",
  ],
  ["workbench", "backToApp"],
  [
    "nav",
    "brand, newSession, searchPlaceholder, sessions, settings, apps, empty, loadingMore, running, idle, pendingInteraction, deleteSession, openMenu, closeMenu, pinSidebar, unpinSidebar, pinSession, unpinSession, renameSession, renameTitle, deleteConfirmMessage, updateTo, assistant, exploreVask, exploreVaskHint, vaskDocs, vaskDocsHint, assistantLoading, assistantEmpty, assistantOpenFailed, assistantInstallFailed, profile, diagnostics, messages, myCard, messagesLoginRequired",
  ],
  ["apps", "brand, brandSub, back, loading, comingSoon"],
  ["apps.tab", "leaderboard, all, mine, published, search"],
  ["apps.search", "title, placeholder, kbd, clear, resultNote, submit, loading, failed, retry"],
  ["apps.leaderboard", "desc, stat, dl7d"],
  [
    "apps.all",
    "desc, sortLabel, sort.publishedAtDesc, sort.publishedAtAsc, sort.downloadsDesc, sort.downloadsAsc, sort.ratingDesc, sort.ratingAsc, sort.nameAsc, sort.nameDesc",
  ],
  ["apps.mobile", "badge, hint"],
  ["apps.mine", "desc, descUpdatable, updatable, updateTo"],
  ["apps.published", "desc, count, publishNew, uploadImage"],
  ["apps.card", "tags"],
  ["apps.meta", "downloads"],
  ["apps.action", "install, open, uninstall, update, edit, detail, unpublish, busy, failed"],
  ["apps.hint", "footer, footerDetail"],
  ["apps.time", "justNow, minutes, hours, days"],
  ["apps.empty", "leaderboard, all, mine, published, search"],
  ["apps.status", "stable, beta, review"],
  [
    "apps.detail",
    "back, verified, rate, screenshots, about, noDescription, changelog, noChangelog, info, version, stage, updatedAt, permissions, ratingCount, reviews, ratingPeople, noRating, noReviews, reviewTotal, reviewPlaceholder, submitReview, reviewSubmitting, reviewSuccess, reviewPickScore",
  ],
  ["apps.perm", "none, network, read, write, friends.invite"],
  [
    "apps.tip",
    "action, selfTip, summaryChip, target, amountLabel, amountCustom, amountRange, errorInvalidAmount, messageLabel, messagePlaceholder, balanceLabel, pointsUnit, recharge, confirm, confirming, success, errorInsufficient, errorInsufficientUnknown, errorAmountLimit, errorDailyLimit, errorUnsupported, errorVoided, errorRateLimited, errorWallet, errorNeedLogin, errorGeneric",
  ],
  [
    "apps.earnings",
    "nav, title, desc, back, statPoints, statCount, statApps, distribution, tableTime, tableApp, tableFrom, tableAmount, tableMessage, tableStatus, statusReceived, statusReversed, anonymous, messageHidden, empty, needLogin, loadFailed, loadMore",
  ],
  [
    "apps.edit",
    "back, title, sub, basic, changeIcon, iconUpdated, coverUploaded, name, nameHint, desc, descHint, tags, tagsHint, version, versionHint, cover, changeCover, deleteCover, deleteCoverConfirm, coverDeleted, uploadCover, coverSize, info, status, downloads, rating, publishedAt, danger, dangerDesc, unpublish, delete, cancel, save, saveTip",
  ],
  ["apps.unpublish", "title, desc, confirm, cancel"],
  [
    "apps.feedback",
    "installed, installFailed, updated, updateFailed, updatedTo, uninstalled, uninstallFailed, unpublished, busy",
  ],
  ["marketplace.updateNotice", "dismissForever"],
  ["window", "controls, minimize, maximize, restore, close"],
  [
    "home",
    "subtitle, inputPlaceholder, attach, attachImageOnly, attachTooLarge, attachFileTooLarge, attachFull, attachUploading, attachFailed, attachRemove, mic, micDisabledTip, send, sending, model, thinking, workspace, noProvider, noProviderAction, modelsEmpty, modelsEmptyAction, createFailed, loading",
  ],
  ["home.cloudLogin", "expired, mismatch, impact, reauthenticate"],
  ["home.embedAssets", "preparing, preparingPercent, ready, failed, iconTip, iconTipPercent"],
  ["composer", "placeholder"],
  [
    "workspace",
    "current, recents, browse, browseHere, parentDir, dirsEmpty, nativePickFailed, showInFolder, copyPath, copied, switched, invalid, pin, unpin, remove, currentBadge, missing, lockedTip",
  ],
  ["workspace.permission", "title, body, openSettings, relocate, dismiss, relocateFailed"],
  [
    "workspace.binding",
    "bind, menuLabel, menuUnbound, unbind, tipBound, tipUnbound, tipError, selectBank, noSharedBanks, bound, unbound",
  ],
  ["model", "searchPlaceholder, vision, reasoning, noReasoning"],
  ["thinking", "off, minimal, low, medium, high, xhigh, max"],
  [
    "session",
    "sendFailed, waitingConfirmation, copied, ttsTip, turnDuration, ttsDigestTip, ttsDigestCloseTip, ttsDigestFailed, branchTip, rollbackTip, branchBusyTip, branched, branchFailed, rollbackDone, rollbackFailed, branchListTitle, branchListLoading, branchListEmpty, truncated, continue, continuePrompt, aborted, thinking, thinkingLive, thinkingDone, outputCollapsed, expandAll, outputTruncated, copyAllOutput, historyTool, expandDetails, collapseDetails, historyToolHint, taskSpawn, taskTotals, groupExpand, groupCollapse, compactionAuto, compactionManual, compactionSaved, compactionTokensBefore, compactionSummary, branchSummary, branchSummaryJump, redactedThinking, redactedThinkingHint, userSynthetic, userAgentInjected, inputPlaceholder, stop, stopTip, stopUnconfirmed, modelTip, modelSwitching, thinkingTip, compacting, syncing, reconnecting, expandAllTip, verbosity, verbosityCollapsedTip, verbosityExpandedTip, titleGenerating, renameTip, untitled, usageTip, autocompleteEnable, autocompleteDisable, autocompleteShortcut, autocompleteHint, autocompleteHintWord, polishTip, polishBusy, polishFailed, micTip, micStopTip, micTranscribing, micDenied, micMissing, micBusy, micUnavailable, micSettingsOpened, micWindowsHelp, micMacSettingsOpened, micMacHelp, moreTip, exportHtml, exporting, exportDone, exportFailed, openDir, handoff, handingOff, handoffBusy, handoffDone, handoffFailed, openDirFailed, openPathFailed, openingLink, openingFile, openingFileLine, openSystemFallback, mermaidFailed, diagramMaximize, diagramRestore, planned, deleteConfirm, empty, backToBottom, loadingOlder, loadOlderFailed, initializing",
  ],
  ["session.group", "read, callingTool, run, search, edit, checkpoint, other, thinking, total"],
  ["session.busy", "retry, compacting, tool, thinking, generating, working"],
  [
    "session.subagent",
    "running, done, error, aborted, yielded, stopTip, abortFailed, toolCalls, lastOutput, runningTool, contextTip, openTip",
  ],
  ["session.todo", "updated, expand, collapse, inProgress, pending, toggleHint, empty, toolLine"],
  ["session.fallback", "unknown"],
  ["session.ttsr", "injected"],
  ["session.developer", "badge, hint"],
  ["session.init", "title, readonly, toolsCount, foldWithSchema, foldNoSchema"],
  ["session.meta", "model, thinking, serviceTier, mode"],
  ["session.notice", "title, collapse, jobDone, jobCount, jobExpand, jobUnknown"],
  [
    "session.tool",
    "rawData, resultArraySummary, resultObjectSummary, resultObjectSummaryMore, writtenLines, answered, hubWaiting, hubV.sendTo, hubV.waitFrom, hubV.waitAny, hubV.inbox, hubV.listPeers, hubV.waitJobs, hubV.jobs, hubV.cancel, hubV.start, hubV.ps, hubV.logs, hubV.stop, hubV.restart, hubV.describe, hubV.stdin, hubV.waitProc, hubR.delivered, hubR.woken, hubR.injected, hubR.revived, hubR.failed, hubR.received, hubR.count, hubR.online, hubR.cancelled, hubR.notFound, hubR.already, failed, clickToEnlarge",
  ],
  [
    "session.error",
    "title, creditsTitle, creditsBody, providerQuotaTitle, providerQuotaBody, providerAuthTitle, providerAuthBody, providerUnavailableTitle, providerUnavailableBody, rateLimitedTitle, rateLimitedBody, providerUnavailableAuto, providerUnavailableStop, providerUnavailableStopped, rotationStarting, rotationRotated, rotationExhausted, rotationStop, rotationStopped, recharge, reloginStarted",
  ],
  ["session.permission", "title, allowed, denied"],
  [
    "session.question",
    "yes, other, otherPlaceholder, no, answered, selectionSubmitted, invalidated, cancelled, noneSelected",
  ],
  [
    "session.queue",
    "empty, held, insertTip, removeTip, recallTip, recallFailed, removeConfirm, insertFailed, resumeOffer, engineOwned, engineCount, lost, paused, followUp, drainNow, drainBusy, drainFailed",
  ],
  ["session.orphanUser", "notice"],
  [
    "session.dock",
    "queueTip, todoTip, agentsTip, changesTip, changesTitle, changesPre, changesUntitled, queueTitle, todoTitle, agentsTitle",
  ],
  ["session.retry", "banner, fallback"],
  ["session.speed", "tipLive, tipExact, tipSub"],
  ["session.usage", "input, output, cacheRead, cacheWrite, cost, context, speed"],
  ["session.info", "title, workspace, created, messages"],
  ["loop", "tip, armed, round, roundOf, remaining, paused"],
  ["loop.toast", "armed, start, off, finished, expired"],
  ["loop.error", "mixedLimit, invalidLimit"],
  ["loop.panel", "title, promptLabel, pause, resume, close"],
  ["subagent", "readonlyBadge, backToParent, summary, noMessages"],
  ["storage", "title, reload, currentRoot, currentRootTip, openDir, freeSpace, previousRoots, previousRootsHint"],
  [
    "storage.move",
    "progress, verified, cancel, attention, resume, discardTask, newDestination, newDestinationTip, start, confirmMove, cancelConfirm, confirmNote, waiting, copying, verifying, switching, done, failed, cancelled, doneToast, resumedToast, cancelledToast",
  ],
  ["storage.dest", "empty, notAbsolute, sameAsCurrent"],
  [
    "storage.error",
    "insufficientDiskSpace, destinationRequired, uninstallBeforePurge, notFound, generationChanged, unknown",
  ],
  [
    "storage.advanced",
    "toggle, app, clearCache, clearCacheHint, purge, purgeHint, purgePlaceholder, purgeAction, cacheClearedToast, purgedToast",
  ],
  [
    "timer.form",
    "profile, profileDefault, profileHint, profileManage, profileNew, profileName, profileSave, profileDelete, profileRoleDefault, profileRoleCustom, profileRoleLevelDefault, title.new, title.edit, mode, mode.cron, mode.countdown, next, back, name, name.ph, freq, freq.hourly, freq.halfday, freq.daily, freq.weekly, freq.monthly, weekday, weekday.1, weekday.2, weekday.3, weekday.4, weekday.5, weekday.6, weekday.7, monthday, monthdayNote, time, duration, durationMin, loop, loop.once, loop.repeatN, loop.forever, prompt, prompt.ph, model, thinking, device, device.self, workspace, recentWorkspaces, warn, ack, submit, save, rescheduleNote",
  ],
  ["timer.entry", "aria, summary, summaryIdle, next, zero"],
  ["timer.list", "title, subtitle, new, empty.title, empty.desc, empty.action, error, loading"],
  [
    "timer.card",
    "enabled, disabled, aiCreated, running, freq.1h, freq.12h, freq.24h, freq.week, freq.month, freq.countdownOnce, freq.countdownLoop, freq.countdownForever, loopRemaining, nextFire, dueNow, selfDevice, ranTimes, weekCost, noRuns, lastError, runNow, edit, stop, resume, more, delete, thinking",
  ],
  ["timer.confirm", "stop, delete"],
  ["timer.catchup", "title, dueAt, run, skip, runAll, skipAll, hint"],
  ["timer.toast", "fired, catchup, done, failed, reasonAborted, credits, queued, autoDisabled"],
  ["timer.run", "openSession, showAll, showLess, source.auto, source.catchup, source.manual, source.skipped"],
  ["timer.session", "card"],
  ["providers", "addMore, addCustom"],
  ["permissions.mode", "alwaysAsk, write, yolo"],
  ["permission", "allowOnce, always, deny"],
  ["panel.settings", "subtitle"],
  [
    "panel.profile",
    "title, subtitle, account, rivivuAccount, notConnected, balance, balanceUnit, recharge, avatarTip, avatarUpdated, avatarFailed, nicknameTip, nicknameUpdated, nicknameFailed, ipRegion, following, followers, mutual, devices, lastLogin, currentDevice, settings, settingsTip, logout",
  ],
  ["panel.qrLogin", "title, scan, scanned, scannedDevice, done, expired, regenerate, createFailed, qrFailed"],
  [
    "panel.recharge",
    "title, selectProduct, selectChannel, channel.wechat, channel.alipay, bonus, confirm, creating, scanTip, gatewayPending, refreshOrder, paid, empty, loadFailed, orderFailed, qrFailed",
  ],
  [
    "panel.diag",
    "title, frontendEvents, connectivity, clearEvents, eventsCleared, frontendEventsEmpty, subtitle, engine, workspace, providers, providersValue, sessions, sessionsCapped, sse, metrics, metricsChildren, metricsChildrenValue, metricsPrompt, metricsPromptValue, metricsSse, metricsSseValue, sseState.connecting, sseState.open, sseState.reconnecting, sseState.closed, copy, copied, copyFailed, unavailable, loading",
  ],
  ["gate", "probing, unreachable"],
  [
    "dev.samples",
    "title, subtitle, loading, toc, element, source, component, note, status.ok, status.new, status.skip, status.gap, nonVisual, liveData, fireToast, hoverActions, typeSlash, sectionCount",
  ],
  [
    "sketchpad",
    "entryTip, title, back, new, untitled, history, size, undo, redo, clear, clearConfirm, delete, deleteConfirm, insert, export, saved, saving, saveFailed, visionUnsupported, attachFull, namePlaceholder",
  ],
  ["sketchpad.history", "empty"],
  ["sketchpad.tool", "pen, line, arrow, rect, ellipse, eraser, fill"],
  ["toolkit", "templates, more"],
  [
    "slash.action",
    "loop.title, compact.title, compact.desc, compact.busy, compact.failed, loop.desc, branch.title, branch.desc, handoff.title, handoff.desc, agents.title, agents.desc, extensions.title, extensions.desc, plan.title, plan.desc, plan.unavailable, handoff.done, sessionOnly",
  ],
  ["slash.nav", "empty, branch, branching"],
  ["notifications", "title, empty, inviteTail, accept, decline"],
  ["notify", "sessionCompleted, needsAttention, sessionError"],
  [
    "userCard",
    "follow, following, followBack, requested, sendCard, inviteRoom, appInitiated, unfollowConfirm, removeFollower, block, blockConfirm, blocked, notFound, more, follows, followers, followFailed, loadFailed, loading",
  ],
  ["persona.role", "unset, dev_pro, app_developer, ai_explorer"],
  ["persona.industryChip", "it, finance, education, healthcare, manufacturing, retail, media, design"],
  [
    "persona.onboarding",
    "step, skip, back, continue, roleTitle, roleSub, roleDesc.dev_pro, roleDesc.app_developer, roleDesc.ai_explorer, industryTitle, industrySub, industryPlaceholder, dialogTitle, guideTitle, guideSub, masterTitle, masterHint, understandTitle, understandHint, saveFailed, choiceUnavailable",
  ],
  ["myCard", "title, copyLink, copied, copyFailed, qrFailed, noVaskId, shareInvite, inviteFailed"],
  ["messages", "title, subtitle, loading, loadFailed, deactivatedUser, sentToStrangerBox"],
  ["messages.tab", "messages, friends, add"],
  ["messages.notices", "title, empty"],
  ["messages.notice", "follow, mutual, followRequest, followApproved, followBack, approve, decline"],
  ["messages.strangerBox", "title"],
  ["messages.conversations", "empty"],
  [
    "messages.peerMenu",
    "more, remark, remarkTitle, removeFollower, removeFollowerConfirm, deleteFriend, deleteFriendConfirm, block, blockConfirm",
  ],
  [
    "messages.friends",
    "segment.friends, segment.following, segment.followers, searchPlaceholder, noMatch, emptyFriends, emptyFollowing, emptyFollowers, sendCard, followBack, mutual, blocklist.manage, blocklist.empty, blocklist.unblock",
  ],
  [
    "messages.add",
    "searchByVaskId, searchByPhone, vaskIdPlaceholder, phonePlaceholder, search, searching, searchHint, noResults, follow, followBack, following, myCard",
  ],
  ["messages.sendError", "cardNotFriend, cardsFromFriendsOnly, strangerCardLimit, payloadInvalid, generic"],
  ["friends.picker", "title, subtitle, noteLabel, notePlaceholder, confirm, loading"],
  ["deepLink", "cardInvalid"],
  ["invite", "claimed, claimedNoName, alreadyFriends, alreadyFriendsNoName, loginRequired, invalid, failed"],
  [
    "conv",
    "online, empty, sendText, sendFile, inviteRoom, shareAgent, sharing, shareNoSession, shareDone, shareFailed, comingSoon, appInitiated",
  ],
  ["card.type", "text, file, app-invite, app-share, agent-share, contact-card"],
  ["card.action", "save, join, viewApp, viewSession, follow, followed, decline, installFirst, openFailed"],
  ["card.status", "delivered, read, accepted, declined, dismissed, expired"],
  ["auth.daemonError", "refused, timeout, cors, token"],
  ["auth.daemonFatal", "title, body"],
  ["auth.engineFatal", "title, body"],
  ["auth", "daemonFallbackNotice, engineFallbackNotice, daemonRecovered"],
  ["shortcuts", "title"],
  ["shortcuts.group", "layout, nav, session, app, context"],
  [
    "shortcuts.cmd",
    "toggleSidebar, toggleRightPane, toggleFloating, settings, cheatsheet, back, forward, newSession, history, search, marketplace",
  ],
  ["shortcuts.ctx", "esc, backquote, composer, wordComplete, sketchpad, splitter"],
];

/** The keys of both text tables, in catalogue order. */
export function catalogueKeys(): string[] {
  return GROUPS.flatMap(([group, rest]) => rest.split(", ").map((part) => `${group}.${part}`));
}
