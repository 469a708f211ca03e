// The root of the interface. It holds the application-wide state (sign-in
// status, first-run record, project list, navigation, application control)
// and hands pieces of it to the screens; it draws none of them itself.

import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import {
  authClient as defaultAuthClient,
  completeSignIn,
  preferencesStore,
  readAccountSummary,
  runSignedInStartup,
  SignInScreen,
  writeAccountSummary,
  type AuthClient,
  type AuthStatus,
} from '../account';
import { isApprover, usePendingApprovalCount } from '../approvals';
import { ConversationView, ensureThreads, useThreadActions, type ConversationThread } from '../conversation';
import {
  DeleteProjectDialog,
  HomeScreen,
  NewProjectDialog,
  Sidebar,
  StartChooser,
  TakeoverDialog,
  useProjectList,
} from '../projects';
import { readBuildSettings } from '../telemetry';
import { APP_CONTROL_DEFAULTS, fetchAppControl as defaultFetchAppControl, type AppControl } from './appControl';
import { BootSplash } from './BootSplash';
import { ConsentScreen } from './ConsentScreen';
import { ControlBanner } from './ControlBanner';
import { readFirstRun } from './firstRun';
import { readCollapsed } from './frameFlags';
import { bootScreen } from './gating';
import { hasRuntime, relaunchApp } from '../shared';
import { PermissionsScreen } from './PermissionsScreen';
import { TitleBar } from './TitleBar';
import { useApprovalDeepLink } from './useApprovalDeepLink';
import { useBootWait } from './useBootWait';
import { WelcomeTour } from './WelcomeTour';
import { initialWorkspace, mainPaneKind, workspaceReducer } from './workspace';
import { useWorkspaceActions } from './workspaceActions';
import { WorkspaceFrame } from './WorkspaceFrame';
import { FileViewer, WorkspaceRail } from '../workspace';
import './AppRoot.css';

// The settings window and its sections load when it is first opened.
const SettingsWindow = lazy(() => import('../settings').then((module) => ({ default: module.SettingsWindow })));

export interface AppRootProps {
  /** The sign-in client; tests pass their own. */
  auth?: Pick<AuthClient, 'status'>;
  fetchAppControl?: () => Promise<AppControl>;
}

/** The version the banner compares: this build's, or "dev" when it has none. */
const currentVersion = () => readBuildSettings().appVersion || 'dev';

export function AppRoot({ auth = defaultAuthClient, fetchAppControl = defaultFetchAppControl }: AppRootProps) {
  const [status, setStatus] = useState<AuthStatus | null>(null);
  const [account, setAccount] = useState(() => readAccountSummary());
  const [firstRun, setFirstRun] = useState(readFirstRun);
  const [control, setControl] = useState<AppControl>(APP_CONTROL_DEFAULTS);
  const [workspace, dispatch] = useReducer(workspaceReducer, undefined, () =>
    initialWorkspace({ sidebarCollapsed: readCollapsed('sidebar'), railCollapsed: readCollapsed('rail') }),
  );
  const projectList = useProjectList();
  const { reload: reloadProjects } = projectList;

  // Reads started by the root (settings provider, preferences) end with it.
  const lifetime = useRef<AbortController | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    lifetime.current = controller;
    return () => controller.abort();
  }, []);
  const signal = () => lifetime.current?.signal;

  const fetchStatus = useCallback((abort: AbortSignal) => auth.status(abort), [auth]);
  const onBootAnswer = useCallback((answer: AuthStatus) => {
    setStatus(answer);
    setAccount(writeAccountSummary(answer));
    if (answer.signed_in) {
      runSignedInStartup({ signal: signal() }).catch(() => {});
    }
  }, []);
  const { stalled, keepWaiting: restartStallClock } = useBootWait(fetchStatus, onBootAnswer);

  const keepWaiting = useCallback(() => {
    restartStallClock();
    void reloadProjects();
  }, [restartStallClock, reloadProjects]);
  const restart = useCallback(() => {
    relaunchApp().catch(keepWaiting);
  }, [keepWaiting]);

  // Once per page load; a failure already answers the defaults.
  useEffect(() => {
    let live = true;
    void fetchAppControl().then((answer) => live && setControl(answer));
    return () => {
      live = false;
    };
  }, [fetchAppControl]);

  useApprovalDeepLink(useCallback((id: string | null) => dispatch({ type: 'approval-deep-link', id }), []));

  const rereadFirstRun = useCallback(() => setFirstRun(readFirstRun()), []);

  const onSignedIn = useCallback((signedIn: AuthStatus) => {
    const { summary, provider } = completeSignIn(signedIn, signal());
    setStatus(signedIn);
    setAccount(summary);
    void provider.catch(() => {});
  }, []);

  const onSignedOut = useCallback(() => {
    // The stored summary stays as it is until the next start; a failed read keeps the current status.
    auth.status().then(setStatus, () => {});
  }, [auth]);

  const actions = useWorkspaceActions(dispatch, projectList);

  // Each project opens on the first of its stored threads (a first one is made on the first visit).
  const { activeSlug } = workspace;
  useLayoutEffect(() => {
    dispatch({ type: 'threads-opened', slug: activeSlug, threads: activeSlug === null ? [] : ensureThreads(activeSlug) });
  }, [activeSlug]);
  const threadActions = useThreadActions(
    { slug: workspace.threadsSlug, threads: workspace.threads, activeId: workspace.activeThreadId },
    useCallback((threads: ConversationThread[], activeId: string | null) => dispatch({ type: 'threads-changed', threads, activeId }), []),
  );
  const userRoles = useMemo(() => status?.user?.roles ?? [], [status]);
  const userIsApprover = isApprover(userRoles);
  usePendingApprovalCount(userIsApprover, actions.setPendingApprovals);

  const screen = bootScreen(status, firstRun);
  // Which runtime the page found; the browser and desktop-host checks read it.
  const runtimeMarker = (
    <span hidden data-testid="runtime">
      {hasRuntime() ? 'desktop host' : 'no runtime'}
    </span>
  );
  const settingsOpen = workspace.mainView.kind === 'settings';
  const activeProject = useMemo(
    () => projectList.state.projects.find((p) => p.slug === workspace.activeSlug),
    [projectList.state.projects, workspace.activeSlug],
  );

  if (screen !== 'workspace') {
    return (
      <div className="app-window">
        <TitleBar overlay />
        {screen === 'splash' && <BootSplash stalled={stalled} onKeepWaiting={keepWaiting} onRestart={restart} />}
        {screen === 'tour' && <WelcomeTour onDone={rereadFirstRun} />}
        {screen === 'signin' && <SignInScreen onSignedIn={onSignedIn} />}
        {screen === 'consent' && (
          <ConsentScreen savePreferences={(change) => preferencesStore.save(change)} onDone={rereadFirstRun} />
        )}
        {screen === 'permissions' && <PermissionsScreen onDone={rereadFirstRun} />}
        {runtimeMarker}
      </div>
    );
  }

  const pane = mainPaneKind(workspace, activeProject);
  // The slug the screens treat as open: only a listed project is.
  const shownSlug = activeProject?.slug ?? null;
  const takeoverSerial = workspace.dialogSerial;
  const main =
    pane === 'settings' && workspace.mainView.kind === 'settings' ? (
      <Suspense fallback={null}>
        <SettingsWindow
          section={workspace.mainView.section}
          project={activeProject ? { slug: activeProject.slug, name: activeProject.name } : null}
          userRoles={userRoles}
          userId={status?.user?.user_id ?? null}
          onClose={actions.closeSettings}
          onSignedOut={onSignedOut}
          onRolesChanged={onSignedOut}
          onSignedIn={onSignedIn}
        />
      </Suspense>
    ) : pane === 'file' && workspace.openFile !== null && workspace.activeSlug !== null ? (
      <Suspense fallback={null}>
        {/* One viewer per project and path: a new file starts fresh. */}
        <FileViewer
          key={`${workspace.activeSlug}\n${workspace.openFile}`}
          slug={workspace.activeSlug}
          path={workspace.openFile}
          onClose={actions.closeFile}
          onOpenFile={actions.openFile}
        />
      </Suspense>
    ) : pane === 'conversation' ? (
      // Until the active project's threads are read there is no thread to show.
      workspace.threadsSlug === workspace.activeSlug && activeProject !== undefined ? (
        <Suspense fallback={null}>
          <ConversationView
            project={activeProject}
            threadId={workspace.activeThreadId}
            onFirstMessage={threadActions.firstMessage}
            onArtifactChange={actions.artifactsChanged}
            userRoles={userRoles}
          />
        </Suspense>
      ) : null
    ) : (
      <HomeScreen
        projects={projectList.state.projects}
        onOpenProject={actions.openProjectFromHome}
        onStart={actions.start}
      />
    );

  return (
    <div className="app-window">
      <WorkspaceFrame
        sidebarCollapsed={workspace.sidebarCollapsed}
        railCollapsed={workspace.railCollapsed}
        settingsOpen={settingsOpen}
        onExpandSidebar={() => actions.setCollapsed('sidebar', false)}
        onExpandRail={() => actions.setCollapsed('rail', false)}
        banner={<ControlBanner control={control} currentVersion={currentVersion()} />}
        sidebar={
          <Sidebar
            projects={projectList.state.projects}
            activeSlug={shownSlug}
            account={account}
            settingsOpen={settingsOpen}
            reachable={projectList.state.reachable}
            listError={projectList.state.error}
            onGoHome={actions.goHome}
            onOpenProject={actions.openProjectFromSidebar}
            onStart={actions.start}
            onOpenSettings={() => actions.openSettings()}
            onOpenAccount={actions.openAccount}
            onCollapse={() => actions.setCollapsed('sidebar', true)}
            onDeleteProject={actions.askDeleteProject}
          />
        }
        main={main}
        rail={
          <WorkspaceRail
            slug={shownSlug}
            activeTab={workspace.railTab}
            userIsApprover={userIsApprover}
            pendingApprovalCount={workspace.pendingApprovalCount}
            approvalHighlightId={workspace.highlightedApproval}
            onApprovalCountChange={actions.setPendingApprovals}
            onCloneRepo={actions.cloneRepository}
            onTabChange={actions.changeRailTab}
            onCollapse={() => actions.setCollapsed('rail', true)}
            refresh={workspace.artifactRefresh}
            openFile={workspace.openFile}
            onOpenFile={actions.openFile}
            threads={workspace.threads}
            activeThreadId={workspace.activeThreadId}
            onNewThread={threadActions.newThread}
            onSelectThread={threadActions.selectThread}
            onDeleteThread={threadActions.deleteThread}
          />
        }
      />
      {workspace.dialog === 'start' && (
        <StartChooser
          onFromScratch={actions.chooseNewProject}
          onTakeover={actions.chooseTakeover}
          onClose={actions.closeDialog}
        />
      )}
      {workspace.dialog === 'new' && (
        <NewProjectDialog
          onClose={actions.closeDialog}
          onStopped={actions.creationStopped}
          onCreated={(project) => {
            actions.closeDialog();
            actions.projectCreated(project.slug);
          }}
        />
      )}
      {workspace.dialog === 'takeover' && (
        <TakeoverDialog
          key={workspace.dialogSerial}
          initialRepo={workspace.takeoverRepo}
          onClose={actions.closeDialog}
          onTakenOver={(project) => actions.projectTakenOver(project, takeoverSerial)}
          onOpenConnections={() => actions.openSettings('connections')}
        />
      )}
      {workspace.dialog === 'delete-project' && (
        <DeleteProjectDialog
          projects={projectList.state.projects}
          slug={workspace.pendingDeletionSlug}
          onClose={actions.closeDialog}
          onDeleted={actions.projectDeleted}
        />
      )}
      {runtimeMarker}
    </div>
  );
}
