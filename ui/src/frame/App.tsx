// The page's root: the frame's providers, the title bar and the main layout.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from "react";
import { createRemoteConfigSync, type RemoteModelsState } from "../services/remoteConfig";
import { getEnvConfig, pageCommonHeaders, pageFetch } from "../services/pageServices";
import { useQuillopUsage } from "../services/useQuillopUsage";
import { connectionState, currentWindowLabel, invoke, listen, onReconnect, pageConnection } from "../bridge/page";
import { logCallFailure, readThroughLoss } from "../bridge/connection";
import { applyQuillopApiKeyPreference, loadPreferences, initialPreferences, saveUiLanguage, type PreferencesState } from "../settings/preferences";
import type { ApiKeyActions } from "../settings/apiKeyDialog";
import { apiKeyPageUrl } from "../services/envConfig";
import { clearApiKeyUserInfo, clearQuillopApiKey, loadApiKeyUserInfo } from "../auth/authSession";
import { openExternalUrl } from "./shell";
import { trackUiEvent } from "../telemetry/telemetry";
import type { AuthEnv } from "../settings/region";
import { SettingsPanel } from "../settings/SettingsPanel";
import { GlobalShortcutProvider } from "../settings/GlobalShortcutProvider";
import { startInterfaceTelemetry } from "../telemetry/telemetry";
import { AppUpdateNotice } from "../update/AppUpdateNotice";
import { createAppUpdate, type AppUpdateSnapshot } from "../update/appUpdate";
import { t } from "../i18n/catalogue";
import { AuthProvider, useAuth } from "../auth/AuthProvider";
import { createPageSignIn, type PageSignIn } from "../auth/pageSignIn";
import type { PageAuth } from "../auth/pageAuth";
import type { CredentialState } from "../drawers/credentialSignature";
import type { SkillFlowRequest } from "../composer/skillFlow";
import type { SidebarSkillsSummary } from "../drawers/skills/skillCards";
import { createPageShareServices, PageSharingProvider } from "../sharing/pageSharing";
import { ChatArea } from "../chat/components/ChatArea";
import { FileOpenNotice } from "../chat/components/FileOpenNotice";
import { ChatSystemProvider } from "../chat/react/chatContext";
import { createPageChatSystem } from "../chat/react/pageChatSystem";
import type { ChatSystem } from "../chat/runtime/chatSystem";
import type { SendGateInput } from "../composer/sendGate";
import { useRuntimeApprovalSessionIds } from "../sessions/approvalSessions";
import { useSystemPending } from "../drawers/useSystemPending";
import { ControlPlaneFeedContext, usePageControlPlane } from "../drawers/controlPlaneFeed";
import { createMemoryStatusStore, MemoryStatusContext } from "../drawers/memory/memoryNoticeFeed";
import { ConversationList } from "../sessions/ConversationList";
import { useWorkbench } from "../drawers/useWorkbench";
import { WorkbenchSidebar } from "../drawers/WorkbenchSidebar";
import { WorkbenchDrawerHost } from "../drawers/WorkbenchDrawerHost";
import { createDeepLinkIntake } from "./deepLinks";
import { useSkillInstallLinks } from "./skillInstallLinks";
import { ErrorBoundary } from "./ErrorBoundary";
import { keepFocusOnPage } from "./dismiss";
import { ChatTitleLine } from "./ChatTitleLine";
import { ConnectionStatus } from "./ConnectionStatus";
import { ChatTitleBarProvider, OstrelThemeProvider, SidebarCollapseProvider, useChatTitleBar, useSidebarCollapse } from "./providers";
import { MissingBridgeToken } from "./MissingBridgeToken";
import { hasShellWindow, inDesktopWindow, isDesktopShell } from "./shell";
import { initialSidebarWidth, persistSidebarWidth, resizedSidebarWidth } from "./sidebarWidth";
import type { UiLanguage } from "./language";
import { setPageLanguage } from "./pageLanguage";
import { TitleBar } from "./TitleBar";
import { trackViewportHeight } from "./viewportHeight";
import { startNewTask } from "../composer/composerFocus";
import "./layout.css";

const pageStorage = () => (typeof localStorage === "undefined" ? null : localStorage);

// The chat system lives as long as the page: a remount of the layout keeps it running.
const startedChatSystems = new WeakSet<ChatSystem>();

/** Deep links only bring the window forward until their features exist. */
export const deepLinkIntake = createDeepLinkIntake({ invoke, listen, hasShellWindow });

function useSidebarLayout() {
  const { sidebarWidth, setSidebarWidth, isSidebarCollapsed } = useSidebarCollapse();
  const ready = useRef(false);
  const [resizing, setResizing] = useState(false);
  const endResize = useRef<(() => void) | null>(null);

  useEffect(() => {
    const wide = isDesktopShell()
      ? async () => (await invoke<boolean>("plugin:window|is_fullscreen")) || (await invoke<boolean>("plugin:window|is_maximized"))
      : undefined;
    initialSidebarWidth(pageStorage(), wide)
      .then(setSidebarWidth)
      .catch((error) => logCallFailure(console, "Failed to initialize sidebar width:", error))
      .finally(() => (ready.current = true));
  }, [setSidebarWidth]);
  useEffect(() => {
    if (ready.current) persistSidebarWidth(pageStorage(), sidebarWidth);
  }, [sidebarWidth]);
  useEffect(() => {
    if (isSidebarCollapsed) endResize.current?.();
  }, [isSidebarCollapsed]);
  useEffect(() => () => endResize.current?.(), []);

  const onHandlePointerDown = (event: ReactPointerEvent) => {
    event.preventDefault();
    endResize.current?.();
    const startX = event.clientX;
    const startWidth = sidebarWidth;
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    setResizing(true);
    const move = (e: PointerEvent) => setSidebarWidth(resizedSidebarWidth(startWidth, startX, e.clientX));
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
      setResizing(false);
      endResize.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    endResize.current = end;
  };
  return { resizing, onHandlePointerDown };
}

/** What the composer's send gate reads of the preferences and the sign-in. */
function sendGateOf(preferences: PreferencesState, signedIn: boolean, signInAvailable: boolean): SendGateInput {
  return {
    preferencesLoaded: preferences.loaded,
    signedIn,
    quillopApiKey: preferences.quillopApiKey,
    customLlmEndpoint: preferences.customLlmEndpoint,
    customLlmApikey: preferences.customLlmApikey,
    customLlmKeyFromEnvironment: preferences.llmKeyFromEnvironment,
    signInAvailable,
  };
}

/** The sign-in state the MCP entry watches: its revision rises on every change of the connect credential. */
function useCredentialState(auth: PageAuth, regionSettled: boolean, signedIn: boolean, revision: number, signInConfigured: boolean): CredentialState {
  const [loaded, setLoaded] = useState(false);
  useEffect(() => void auth.ready.then(() => setLoaded(true)), [auth]);
  const apiKeySet = loaded && auth.apiKey() !== null;
  const noSignInService = regionSettled && !signInConfigured;
  return useMemo(
    () => ({ envReady: regionSettled && loaded, credentialed: signedIn || apiKeySet, noSignInService, connectCredentialRevision: revision, makerKeyRevision: apiKeySet ? 1 : 0 }),
    [regionSettled, loaded, signedIn, apiKeySet, noSignInService, revision],
  );
}

function MainLayout({ page }: { page: PageSignIn }) {
  const { sidebarWidth, isSidebarCollapsed, setUiLanguage, registerNewSession } = useSidebarCollapse();
  const { resizing, onHandlePointerDown } = useSidebarLayout();
  const signIn = useAuth();
  const authEnv: AuthEnv = signIn.env;
  const regionSettled = signIn.isEnvReady;
  const [preferences, setPreferences] = useState<PreferencesState>(() => initialPreferences(authEnv));
  const [endpointDialogOpen, setEndpointDialogOpen] = useState(false);
  const [version, setVersion] = useState("");
  const [update, setUpdate] = useState<AppUpdateSnapshot>({ state: null, isApplying: false, isHidden: false });
  const updates = useMemo(() => createAppUpdate({ invoke, listen, clock: window, onChange: setUpdate, onReconnect }), []);
  const inShell = isDesktopShell();
  const language = useRef(preferences.uiLanguage);
  language.current = preferences.uiLanguage;
  const { auth, account } = page;
  const [memoryStatus] = useState(createMemoryStatusStore);
  const [sharing] = useState(() =>
    createPageShareServices({ resolveConnectCredential: page.resolveConnectCredential, accountInfo: () => auth.runtime()?.loadAuthSession().userInfo ?? null }),
  );
  // Set below, once the preferences' reload is known: a failed turn's "the key is missing" asks for it.
  const askForEndpointKey = useRef(() => {});
  const [chat] = useState(() =>
    createPageChatSystem({
      bridge: { invoke, listen, onReconnect, connectionState }, inShell, auth, uiLanguage: () => language.current,
      askForEndpointKey: () => askForEndpointKey.current(),
    }),
  );
  page.attachCommands(chat.runtime.commands);
  // The stored credentials are in their copy before the chat starts.
  useEffect(() => {
    if (startedChatSystems.has(chat)) return;
    startedChatSystems.add(chat);
    void auth.ready.then(() => chat.start());
  }, [auth, chat]);
  const signedIn = signIn.isLoggedIn;
  // The remote configuration is pushed at start, on each region change and every 10 minutes.
  const [remote, setRemote] = useState<RemoteModelsState>({ remoteModels: [], remoteModelsLoaded: !inShell });
  const [remoteConfig] = useState(() =>
    createRemoteConfigSync({
      invoke, fetch: pageFetch, getEnvConfig, getCommonHeaders: pageCommonHeaders, now: () => Date.now(), log: console, inShell, publish: setRemote,
    }),
  );
  useEffect(() => (inShell ? remoteConfig.startForRegion(window, pageConnection) : undefined), [authEnv, inShell, remoteConfig]);
  // The day's usage, polled while a credential exists once the region is known.
  const usage = useQuillopUsage(
    {
      enabled: inShell && regionSettled && (signedIn || preferences.quillopApiKey !== null),
      credentialRevision: `${preferences.quillopCredentialRevision}:${signIn.connectCredentialRevision}:${signedIn}`,
    },
    account.fetchUsage,
  );
  useEffect(() => {
    registerNewSession(() => void startNewTask(chat.actions.newSession));
    return () => registerNewSession(null);
  }, [chat, registerNewSession]);
  // The title context follows the open conversation, for the title line and the feedback dialog.
  const { setTitle, setSessionId } = useChatTitleBar();
  const openChat = useSyncExternalStore(chat.subscribe, chat.getTitle);
  useEffect(() => {
    setTitle(openChat.title);
    setSessionId(openChat.sessionId);
  }, [openChat, setTitle, setSessionId]);
  const workbench = useWorkbench(chat);
  const runtimePending = useRuntimeApprovalSessionIds(chat);
  const approvalSessionIds = useSystemPending({
    invoke, listen: inShell ? listen : undefined, commands: chat.runtime.commands, inShell, sessionId: openChat.sessionId,
    systemToken: workbench.sidebarRefreshTokens.system, runtimePending,
  });
  const credentials = useCredentialState(auth, regionSettled, signedIn, signIn.connectCredentialRevision, signIn.signInConfigured);
  const drawerSignIn = useMemo(
    () => ({
      credentialed: credentials?.credentialed ?? signedIn,
      start: signIn.signInConfigured ? () => void signIn.login() : undefined,
      noSignInService: credentials?.noSignInService,
    }),
    [credentials?.credentialed, credentials?.noSignInService, signedIn, signIn.signInConfigured, signIn],
  );
  const askAgent = useRef<((text: string) => void) | null>(null);
  const registerAskAgent = useCallback((action: ((text: string) => void) | null) => (askAgent.current = action), []);
  const { closeWorkspaceDrawer } = workbench;
  const onAskAgent = useCallback((text: string) => {
    closeWorkspaceDrawer();
    askAgent.current?.(text);
  }, [closeWorkspaceDrawer]);
  const [reportedSkillsSummary, setReportedSkillsSummary] = useState<SidebarSkillsSummary | null>(null);
  const controlPlane = usePageControlPlane({ invoke, listen, commands: chat.runtime.commands, inShell, onSkillsSummary: setReportedSkillsSummary });
  const startSkillFlow = useRef<((request: SkillFlowRequest) => void) | null>(null);
  const registerStartSkillFlow = useCallback((action: ((request: SkillFlowRequest) => void) | null) => (startSkillFlow.current = action), []);
  const onStartSkillFlow = useCallback((request: SkillFlowRequest) => {
    closeWorkspaceDrawer();
    startSkillFlow.current?.(request);
  }, [closeWorkspaceDrawer]);
  const onSelectSession = useCallback((sessionId: string) => void chat.actions.loadSession(sessionId), [chat]);
  const sendGate = useMemo<SendGateInput>(
    () => sendGateOf(preferences, signedIn, signIn.signInConfigured),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [signedIn, signIn.signInConfigured, preferences.quillopApiKey, preferences.loaded, preferences.customLlmEndpoint, preferences.customLlmApikey, preferences.llmKeyFromEnvironment],
  );

  const latestPreferences = useRef(preferences);
  latestPreferences.current = preferences;
  // Answers the preferences as they are once read.
  const reload = async (env: AuthEnv): Promise<PreferencesState> => {
    await auth.ready;
    const storage = auth.storage();
    const update = await loadPreferences(invoke, env, {
      loadApiKey: () => auth.apiKey(),
      loadApiKeyUserInfo: () => (storage ? loadApiKeyUserInfo(storage) : null),
      syncQuillopApiKey: page.syncQuillopApiKey,
    });
    setPreferences(update);
    return update(latestPreferences.current);
  };
  // What the core holds now, read before the composer refuses a message on what the page read before.
  const recheckNow = useRef<(() => Promise<SendGateInput>) | null>(null);
  // Read only as every other read is: in the shell, once the region is settled.
  const reloadNow = () => (inShell && regionSettled ? reload(authEnv) : Promise.resolve(latestPreferences.current));
  recheckNow.current = async () => sendGateOf(await reloadNow(), signedIn, signIn.signInConfigured);
  const recheckSendGate = useCallback(() => recheckNow.current!(), []);
  askForEndpointKey.current = () => {
    void reloadNow().finally(() => setEndpointDialogOpen(true));
  };
  // A core started again has read its preferences anew, and holds no key it kept for its last run only.
  const reloadAfterReconnect = useRef(() => {});
  reloadAfterReconnect.current = () => void reloadNow();
  useEffect(() => onReconnect(() => reloadAfterReconnect.current()), []);
  // The preferences follow the settled region, and while nobody is signed in every credential
  // revision (a sign-out clears the API key too).
  useEffect(() => {
    if (inShell && regionSettled) void reload(authEnv);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inShell, regionSettled, authEnv]);
  const seenRevision = useRef(signIn.connectCredentialRevision);
  useEffect(() => {
    if (seenRevision.current === signIn.connectCredentialRevision) return;
    seenRevision.current = signIn.connectCredentialRevision;
    if (inShell && regionSettled && !signedIn) void reload(authEnv);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signIn.connectCredentialRevision]);
  const apiKeyActions = useMemo<ApiKeyActions>(() => ({
    saveValidatedQuillopApiKey: (key) => account.saveValidatedQuillopApiKey(key),
    syncQuillopApiKey: page.syncQuillopApiKey,
    async clearStoredApiKey() {
      const storage = auth.storage();
      if (!storage) throw new Error("The stored credentials are not loaded.");
      await clearQuillopApiKey(storage);
      await clearApiKeyUserInfo(storage);
    },
    track: trackUiEvent,
    onSaved: async (key) => {
      setPreferences((previous) => applyQuillopApiKeyPreference(previous, key));
      await reload(authEnv);
    },
    log: console,
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }), [account, auth, page, authEnv]);
  const apiKeySettings = useMemo(() => ({
    actions: apiKeyActions,
    pageUrl: () =>
      getEnvConfig().then((record) => apiKeyPageUrl(record.open_domain), (error) => {
        console.error("Failed to load open domain for API key dashboard:", error);
        return apiKeyPageUrl(null);
      }),
    openUrl: (url: string) => void openExternalUrl(url),
  }), [apiKeyActions]);
  useEffect(() => {
    if (!inShell) return;
    readThroughLoss(onReconnect, () => invoke<string>("plugin:app|version")).then(setVersion, () => {});
    let stopUpdates: (() => void) | null = null;
    let stopLinks: (() => void) | null = null;
    let gone = false;
    void updates.start().then((stop) => (gone ? stop() : (stopUpdates = stop)));
    void deepLinkIntake.start().then((stop) => (gone ? stop() : (stopLinks = stop)));
    return () => {
      gone = true;
      stopUpdates?.();
      stopLinks?.();
    };
  }, [inShell, updates]);
  useEffect(() => {
    setUiLanguage(preferences.uiLanguage);
    // Kept for the preview pages once it is the language the user's preferences hold.
    setPageLanguage(preferences.uiLanguage, preferences.loaded ? pageStorage() : null);
  }, [preferences.uiLanguage, preferences.loaded, setUiLanguage]);
  const { showWorkspaceDrawer } = workbench;
  const skillInstall = useSkillInstallLinks(deepLinkIntake, useCallback(() => showWorkspaceDrawer("skills"), [showWorkspaceDrawer]));

  const lang = preferences.uiLanguage;
  // Sent here, not in a state updater, which React may run twice.
  const changeLanguage = (next: UiLanguage) => {
    if (saveUiLanguage(invoke, lang, next) !== lang) setPreferences((p) => ({ ...p, uiLanguage: next }));
  };
  return (
    <ChatSystemProvider system={chat}>
      <MemoryStatusContext.Provider value={memoryStatus}>
      <PageSharingProvider services={sharing} region={regionSettled ? authEnv : ""}>
      <div className="main-layout">
        <aside className={isSidebarCollapsed ? "sidebar collapsed" : "sidebar"} style={isSidebarCollapsed ? undefined : { width: sidebarWidth }}>
          <div className="sidebar-content">
            <WorkbenchSidebar invoke={invoke} listen={inShell ? listen : undefined} commands={chat.runtime.commands} inShell={inShell} uiLanguage={lang} tokens={workbench.sidebarRefreshTokens}
              collapsed={isSidebarCollapsed} active={workbench.activeWorkspaceDrawer} onOpen={workbench.handleOpenWorkspaceDrawer}
              withAuthRetry={auth.withAuthRetry} credentials={credentials} reportedSkillsSummary={reportedSkillsSummary} />
            <ConversationList lang={lang} collapsed={isSidebarCollapsed} approvalSessionIds={approvalSessionIds}
              refreshToken={workbench.sidebarRefreshTokens.sessions} />
          </div>
          {isSidebarCollapsed ? null : (
            <AppUpdateNotice uiLanguage={lang} authEnv={authEnv} appUpdateState={update.state} isHidden={update.isHidden}
              isSilent isApplyingAppUpdate={update.isApplying}
              onApplyAppUpdate={() => void updates.apply()} onRetryAppUpdate={() => void updates.retry()}
              onCancelAppUpdate={() => void updates.cancel()} onHideAppUpdate={() => updates.hide()} />
          )}
          <SettingsPanel preferences={preferences} authEnv={authEnv} version={version} collapsed={isSidebarCollapsed}
            onLanguageChange={changeLanguage}
            onNicknameSaved={(nickname) => setPreferences((p) => ({ ...p, nickname }))}
            onEndpointSaved={() => void reload(authEnv)}
            account={{ isLoggedIn: signedIn, userInfo: signIn.userInfo, signInConfigured: signIn.signInConfigured,
              login: () => void signIn.login(), logout: () => void signIn.logout() }}
            usage={usage} apiKey={signIn.accountServiceConfigured ? apiKeySettings : undefined} withShortcutRecorder={inDesktopWindow()}
            endpointDialogOpen={endpointDialogOpen} setEndpointDialogOpen={setEndpointDialogOpen} />
          {isSidebarCollapsed ? null : (
            <div className={resizing ? "sidebar-resize-handle resizing" : "sidebar-resize-handle"} role="separator"
              aria-label={t("frame.resizeSidebar", lang)} onPointerDown={onHandlePointerDown} />
          )}
        </aside>
        <main className="chat-column">
          <ChatTitleLine uiLanguage={lang} />
          <ChatArea uiLanguage={lang} sendGate={sendGate} recheckSendGate={recheckSendGate} onOpenEndpointSettings={() => setEndpointDialogOpen(true)}
            onStartSignIn={page.flow.requireSignIn}
            invoke={inShell ? invoke : undefined} listen={inShell ? listen : undefined} windowLabel={currentWindowLabel()}
            registerAskAgent={registerAskAgent} remoteModels={remote.remoteModels} remoteModelsLoaded={remote.remoteModelsLoaded}
            mentionCatalogRefreshToken={workbench.mentionCatalogRefreshToken} withAuthRetry={auth.withAuthRetry}
            registerStartSkillFlow={registerStartSkillFlow} />
        </main>
        <ControlPlaneFeedContext.Provider value={controlPlane}>
        <WorkbenchDrawerHost active={workbench.activeWorkspaceDrawer} uiLanguage={lang} onClose={closeWorkspaceDrawer}
          onChanged={workbench.handleDrawerChanged} onAskAgent={onAskAgent} onSelectSession={onSelectSession}
          withAuthRetry={auth.withAuthRetry} onStartSkillFlow={onStartSkillFlow} onSummaryChanged={setReportedSkillsSummary}
          hasCommand={chat.runtime.commands.has} signIn={drawerSignIn}
          initialImportRequest={skillInstall.request} onInitialImportRequestConsumed={skillInstall.consumed} />
        </ControlPlaneFeedContext.Provider>
        <div className="page-notes">
          <ConnectionStatus uiLanguage={lang} />
          <FileOpenNotice uiLanguage={lang} />
        </div>
      </div>
      </PageSharingProvider>
      </MemoryStatusContext.Provider>
    </ChatSystemProvider>
  );
}

export function App() {
  const [page] = useState(() => createPageSignIn({ invoke, listen, inShell: isDesktopShell(), local: localStorage, onReconnect }));
  useEffect(() => {
    void startInterfaceTelemetry();
  }, []);
  useEffect(() => trackViewportHeight({ window, document, root: document.documentElement }), []);
  useEffect(() => keepFocusOnPage(), []);
  return (
    <ErrorBoundary>
      <OstrelThemeProvider>
        <AuthProvider flow={page.flow}>
          <SidebarCollapseProvider>
            {/* The show/hide shortcut is grabbed on the core's display for the desktop window: a page in a
                browser neither registers nor releases it, nor offers its setting. */}
            <GlobalShortcutProvider invoke={inDesktopWindow() ? invoke : undefined} listen={inDesktopWindow() ? listen : undefined}>
              <ChatTitleBarProvider>
                <div className={hasShellWindow() ? "app-root with-title-bar" : "app-root"}>
                  <TitleBar />
                  {isDesktopShell() ? <MainLayout page={page} /> : <MissingBridgeToken />}
                </div>
              </ChatTitleBarProvider>
            </GlobalShortcutProvider>
          </SidebarCollapseProvider>
        </AuthProvider>
      </OstrelThemeProvider>
    </ErrorBoundary>
  );
}
