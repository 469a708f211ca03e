// The root of the interface. It holds the application-wide state (the
// session, the project list, navigation, application control) and hands
// pieces of it to the screens; it draws none of them itself. The workspace's
// screens read the roles, their part of the navigation and the actions from
// `WorkspaceContext`, which this root provides.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import { authClient as defaultAuthClient, type AuthClient } from '../account';
import { isApprover, usePendingApprovalCount } from '../approvals';
import { ensureThreads, useThreadActions, type ConversationThread } from '../conversation';
import { Sidebar, useProjectList } from '../projects';
import { readBuildSettings } from '../telemetry';
import { WorkspaceContext, WorkspaceRail, type WorkspaceContextValue } from '../workspace';
import { APP_CONTROL_DEFAULTS, fetchAppControl as defaultFetchAppControl, type AppControl } from './appControl';
import { BootGate } from './BootGate';
import { ControlBanner } from './ControlBanner';
import { readCollapsed } from './frameFlags';
import { bootScreen } from './gating';
import { MainPane } from './MainPane';
import { RuntimeMarker } from './RuntimeMarker';
import { useAppSession } from './useAppSession';
import { useApprovalDeepLink } from './useApprovalDeepLink';
import { readLocation, saveLocation } from './lastLocation';
import { initialWorkspace, workspaceReducer } from './workspace';
import { useWorkspaceActions } from './workspaceActions';
import { WorkspaceDialogs } from './WorkspaceDialogs';
import { WorkspaceFrame } from './WorkspaceFrame';
import './AppRoot.css';

export interface AppRootProps {
  /** The sign-in client; tests pass their own. */
  auth?: Pick<AuthClient, 'status'>;
  fetchAppControl?: () => Promise<AppControl>;
}

/** The version the banner compares: this build's, or "dev" when it has none. */
const currentVersion = () => readBuildSettings().appVersion || 'dev';

export function AppRoot({ auth = defaultAuthClient, fetchAppControl = defaultFetchAppControl }: AppRootProps) {
  const projectList = useProjectList();
  const { reload: reloadProjects } = projectList;
  const session = useAppSession(
    auth,
    useCallback(() => void reloadProjects(), [reloadProjects]),
  );
  const [control, setControl] = useState<AppControl>(APP_CONTROL_DEFAULTS);
  // Where this window was before a reload; used up once its project's threads open.
  const [remembered] = useState(readLocation);
  const restoring = useRef(remembered);
  const [workspace, dispatch] = useReducer(workspaceReducer, undefined, () =>
    initialWorkspace({ sidebarCollapsed: readCollapsed('sidebar'), railCollapsed: readCollapsed('rail'), activeSlug: remembered?.slug ?? null }),
  );

  // Once per page load; a failure already answers the defaults.
  useEffect(() => {
    let live = true;
    void fetchAppControl().then((answer) => live && setControl(answer));
    return () => {
      live = false;
    };
  }, [fetchAppControl]);

  useApprovalDeepLink(useCallback((id: string | null) => dispatch({ type: 'approval-deep-link', id }), []));

  const actions = useWorkspaceActions(dispatch, projectList);

  const { projects, reachable } = projectList.state;
  const activeProject = useMemo(() => projects.find((p) => p.slug === workspace.activeSlug), [projects, workspace.activeSlug]);

  // A remembered project that is gone by now: home, as if none had been open.
  useEffect(() => {
    const restore = restoring.current;
    if (restore === null || reachable !== 'yes') return;
    if (!projects.some((p) => p.slug === restore.slug)) {
      restoring.current = null;
      if (workspace.activeSlug === restore.slug) dispatch({ type: 'go-home' });
    }
  }, [projects, reachable, workspace.activeSlug]);

  useEffect(() => {
    // Until its threads are read, the restored project keeps the remembered thread on record.
    const restore = restoring.current;
    const pending = restore !== null && restore.slug === workspace.activeSlug ? restore.threadId : null;
    saveLocation(workspace.activeSlug, workspace.activeThreadId ?? pending);
  }, [workspace.activeSlug, workspace.activeThreadId]);

  // Each project opens on the first of its stored threads (a first one is made on the first visit),
  // once the list holds its record: the record's creation time is part of the threads' key.
  const ownerSlug = activeProject?.slug ?? null;
  const ownerCreatedAt = activeProject?.created_at;
  useLayoutEffect(() => {
    const owner = ownerSlug === null ? null : { slug: ownerSlug, created_at: ownerCreatedAt };
    const restore = restoring.current;
    const rememberedId = owner !== null && restore?.slug === owner.slug ? restore.threadId : null;
    if (owner !== null) restoring.current = null;
    dispatch({ type: 'threads-opened', owner, threads: owner === null ? [] : ensureThreads(owner), rememberedId });
  }, [ownerSlug, ownerCreatedAt]);
  const threadActions = useThreadActions(
    { owner: workspace.threadsOwner, threads: workspace.threads, activeId: workspace.activeThreadId },
    useCallback((threads: ConversationThread[], activeId: string | null) => dispatch({ type: 'threads-changed', threads, activeId }), []),
  );
  const { userRoles } = session;
  usePendingApprovalCount(isApprover(userRoles), actions.setPendingApprovals);
  // The slug the screens treat as open: only a listed project is.
  const shownSlug = activeProject?.slug ?? null;

  const context = useMemo<WorkspaceContextValue>(
    () => ({
      userRoles,
      view: {
        slug: shownSlug,
        railTab: workspace.railTab,
        openFile: workspace.openFile,
        artifactRefresh: workspace.artifactRefresh,
        threads: workspace.threads,
        activeThreadId: workspace.activeThreadId,
        pendingApprovalCount: workspace.pendingApprovalCount,
        highlightedApproval: workspace.highlightedApproval,
        approvalLinkSerial: workspace.approvalLinkSerial,
      },
      actions,
      threads: threadActions,
    }),
    [
      userRoles,
      shownSlug,
      workspace.railTab,
      workspace.openFile,
      workspace.artifactRefresh,
      workspace.threads,
      workspace.activeThreadId,
      workspace.pendingApprovalCount,
      workspace.highlightedApproval,
      workspace.approvalLinkSerial,
      actions,
      threadActions,
    ],
  );

  const screen = bootScreen(session.status, session.firstRun);
  if (screen !== 'workspace') return <BootGate screen={screen} session={session} />;

  const settingsOpen = workspace.mainView.kind === 'settings';
  return (
    <WorkspaceContext.Provider value={context}>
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
              projects={projects}
              activeSlug={shownSlug}
              account={session.account}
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
          main={
            <MainPane
              workspace={workspace}
              actions={actions}
              threadActions={threadActions}
              projects={projects}
              activeProject={activeProject}
              status={session.status}
              userRoles={userRoles}
              onSignedIn={session.signedIn}
              onSignedOut={session.signedOut}
            />
          }
          rail={<WorkspaceRail onOpenProjectSettings={actions.openProjectSettings} />}
        />
        <WorkspaceDialogs workspace={workspace} actions={actions} projects={projects} />
        <RuntimeMarker />
      </div>
    </WorkspaceContext.Provider>
  );
}
