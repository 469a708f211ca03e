// The workspace's navigation state and the actions that move it. Pure: the
// root performs the side effects (usage events, list reloads, stored flags)
// around each dispatch.

import type { ConversationThread, ThreadOwner } from '../conversation';
import type { RailTab } from '../workspace';
import { threadToOpen } from './lastLocation';

export type DialogName = 'start' | 'new' | 'takeover' | 'project-settings' | 'delete-project';


export type MainView = { kind: 'workspace' } | { kind: 'settings'; section: string };

/** Settings open at this section when none is asked for. */
export const DEFAULT_SETTINGS_SECTION = 'connections';

export interface WorkspaceState {
  activeSlug: string | null;
  openFile: string | null;
  dialog: DialogName | null;
  /** Counts dialog openings, so a result that comes back late finds out whether its dialog is still the one open. */
  dialogSerial: number;
  pendingDeletionSlug: string | null;
  /** Repository address handed to the takeover dialog. */
  takeoverRepo: string | null;
  /** A starter prompt chosen on the home screen: the new project's brief. */
  startBrief: string | null;
  artifactRefresh: number;
  mainView: MainView;
  /** The conversations of `threadsSlug`, in display order. */
  threads: ConversationThread[];
  /** The project the thread list was read for; the pane waits until it is the active one. */
  threadsOwner: ThreadOwner | null;
  activeThreadId: string | null;
  pendingApprovalCount: number;
  highlightedApproval: string | null;
  /** Raised by every deep link, the same one again included. */
  approvalLinkSerial: number;
  railTab: RailTab;
  sidebarCollapsed: boolean;
  railCollapsed: boolean;
}

export function initialWorkspace(flags: { sidebarCollapsed: boolean; railCollapsed: boolean; activeSlug?: string | null }): WorkspaceState {
  return {
    openFile: null,
    dialog: null,
    dialogSerial: 0,
    pendingDeletionSlug: null,
    takeoverRepo: null,
    startBrief: null,
    artifactRefresh: 0,
    mainView: { kind: 'workspace' },
    threads: [],
    threadsOwner: null,
    activeThreadId: null,
    pendingApprovalCount: 0,
    highlightedApproval: null,
    approvalLinkSerial: 0,
    railTab: 'files',
    sidebarCollapsed: flags.sidebarCollapsed,
    railCollapsed: flags.railCollapsed,
    activeSlug: flags.activeSlug ?? null,
  };
}

export type WorkspaceAction =
  | { type: 'go-home' }
  | { type: 'open-project'; slug: string; from: 'sidebar' | 'home' }
  | { type: 'activate-project'; slug: string }
  | { type: 'open-dialog'; dialog: DialogName; brief?: string }
  | { type: 'close-dialog' }
  | { type: 'ask-delete-project'; slug: string }
  /** `dialogSerial`: the opening of the takeover dialog that started it. */
  | { type: 'project-taken-over'; slug: string; dialogSerial: number }
  | { type: 'project-deleted'; slug: string }
  | { type: 'open-settings'; section?: string }
  | { type: 'close-settings' }
  | { type: 'open-connections' }
  | { type: 'clone-repository'; repo: string }
  | { type: 'open-file'; path: string }
  | { type: 'close-file' }
  | { type: 'artifacts-changed' }
  | { type: 'select-thread'; id: string | null }
  /** A project's threads were read: the remembered one (when listed) or the first becomes active. */
  | { type: 'threads-opened'; owner: ThreadOwner | null; threads: ConversationThread[]; rememberedId?: string | null }
  | { type: 'threads-changed'; threads: ConversationThread[]; activeId: string | null }
  | { type: 'rail-tab'; tab: RailTab }
  | { type: 'pending-approvals'; count: number }
  | { type: 'approval-deep-link'; id: string | null }
  | { type: 'set-collapsed'; pane: 'sidebar' | 'rail'; collapsed: boolean };

const WORKSPACE: MainView = { kind: 'workspace' };

/** An open file belongs to its project: another project opens on its conversation. */
const fileKeptFor = (state: WorkspaceState, slug: string) => (state.activeSlug === slug ? state.openFile : null);

export function workspaceReducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  switch (action.type) {
    case 'go-home':
      return { ...state, activeSlug: null, openFile: null, mainView: WORKSPACE };
    case 'open-project':
      // From the home screen the workspace is already showing.
      return {
        ...state,
        activeSlug: action.slug,
        openFile: null,
        mainView: action.from === 'sidebar' ? WORKSPACE : state.mainView,
      };
    case 'activate-project':
      return { ...state, activeSlug: action.slug, openFile: fileKeptFor(state, action.slug) };
    case 'open-dialog':
      // The brief travels from the chooser on to the new-project dialog.
      return {
        ...state,
        dialog: action.dialog,
        dialogSerial: state.dialogSerial + 1,
        startBrief: action.brief ?? (action.dialog === 'new' ? state.startBrief : null),
      };
    case 'close-dialog':
      return { ...state, dialog: null, takeoverRepo: null, startBrief: null };
    case 'ask-delete-project':
      return { ...state, dialog: 'delete-project', dialogSerial: state.dialogSerial + 1, pendingDeletionSlug: action.slug };
    case 'project-taken-over': {
      // A takeover runs on after its dialog closed; then whatever dialog is open now stays.
      const ownDialog = state.dialog === 'takeover' && state.dialogSerial === action.dialogSerial;
      return {
        ...state,
        activeSlug: action.slug,
        openFile: fileKeptFor(state, action.slug),
        mainView: WORKSPACE,
        ...(ownDialog ? { dialog: null, takeoverRepo: null } : {}),
      };
    }
    case 'project-deleted': {
      const wasActive = state.activeSlug === action.slug;
      return {
        ...state,
        activeSlug: wasActive ? null : state.activeSlug,
        openFile: wasActive ? null : state.openFile,
        pendingDeletionSlug: null,
        dialog: null,
      };
    }
    case 'open-settings':
      return { ...state, mainView: { kind: 'settings', section: action.section ?? DEFAULT_SETTINGS_SECTION } };
    case 'close-settings':
      return { ...state, mainView: WORKSPACE };
    case 'open-connections':
      return { ...state, dialog: null, mainView: { kind: 'settings', section: 'connections' } };
    case 'clone-repository':
      return { ...state, dialog: 'takeover', dialogSerial: state.dialogSerial + 1, takeoverRepo: action.repo };
    case 'open-file':
      return { ...state, openFile: action.path };
    case 'close-file':
      return { ...state, openFile: null };
    case 'artifacts-changed':
      return { ...state, artifactRefresh: state.artifactRefresh + 1 };
    case 'select-thread':
      return { ...state, activeThreadId: action.id };
    case 'threads-opened':
      return {
        ...state,
        threads: action.threads,
        threadsOwner: action.owner,
        activeThreadId: threadToOpen(action.threads, action.rememberedId ?? null),
      };
    case 'threads-changed':
      return { ...state, threads: action.threads, activeThreadId: action.activeId };
    case 'rail-tab':
      return {
        ...state,
        railTab: action.tab,
        highlightedApproval: action.tab === 'approvals' ? state.highlightedApproval : null,
      };
    case 'pending-approvals':
      return { ...state, pendingApprovalCount: action.count };
    case 'approval-deep-link':
      // Opens the rail for this visit only: the stored flag is left as it is.
      return {
        ...state,
        railTab: 'approvals',
        highlightedApproval: action.id || null,
        approvalLinkSerial: state.approvalLinkSerial + 1,
        railCollapsed: false,
      };
    case 'set-collapsed':
      return action.pane === 'sidebar'
        ? { ...state, sidebarCollapsed: action.collapsed }
        : { ...state, railCollapsed: action.collapsed };
  }
}

export type MainPaneKind = 'settings' | 'file' | 'conversation' | 'home';

/**
 * What fills the main pane: Settings, else the open file, else the
 * conversation, else home. `activeProject` is the listed record of the active
 * slug: a slug the list does not hold (not loaded yet, gone, backend down)
 * means no active project, and home shows.
 */
export function mainPaneKind(
  state: Pick<WorkspaceState, 'mainView' | 'openFile'>,
  activeProject: { slug: string } | undefined,
): MainPaneKind {
  if (state.mainView.kind === 'settings') return 'settings';
  if (activeProject === undefined) return 'home';
  return state.openFile === null ? 'conversation' : 'file';
}
