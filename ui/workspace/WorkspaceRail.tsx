import { Activity, Bell, FolderTree, Layers, MessageSquare, PanelRightClose, Settings } from 'lucide-react';
import type { ReactNode } from 'react';
import { ChatsList } from '../conversation/threads/ChatsList';
import type { ConversationThread } from '../conversation/threads/threadStore';
import { useT } from '../i18n';
import type { RailTab } from '../shell/workspace';
import { ActivityPanel } from './ActivityPanel';
import { ArtifactsTab } from './ArtifactsTab';
import { FilesTab } from './FilesTab';
import './rail.css';

/** Roles that see the approvals inbox. */
const APPROVER_ROLES = ['architect', 'business', 'admin'];

export interface WorkspaceRailProps {
  slug: string | null;
  tab: RailTab;
  onTabChange: (tab: RailTab) => void;
  onCollapse: () => void;
  /** Raised by every finished tool call; the Files and Artifacts tabs reload on each change. */
  refresh: number;
  openFile: string | null;
  onOpenFile: (path: string) => void;
  threads: readonly ConversationThread[];
  activeThreadId: string | null;
  onNewThread: () => void;
  onSelectThread: (id: string) => void;
  onDeleteThread: (id: string) => void;
  userRoles: readonly string[];
  pendingApprovalCount: number;
  highlightedApproval: string | null;
  /** The approvals inbox, drawn over the whole rail while its tab is chosen. */
  approvalsInbox?: ReactNode;
  /** Opens the active project's integration settings; without it there is no gear button. */
  onOpenProjectSettings?: () => void;
}

interface TabButton {
  tab: RailTab;
  label: string;
  icon: ReactNode;
  badge?: boolean;
}

const ICON = { size: 16, strokeWidth: 1.75, 'aria-hidden': true } as const;

/** The right-hand rail: a strip of icon tabs over the chosen tab's body. */
export function WorkspaceRail(props: WorkspaceRailProps) {
  const t = useT();
  const { slug, tab } = props;
  const approver = props.userRoles.some((role) => APPROVER_ROLES.includes(role));
  const pending = props.pendingApprovalCount;
  const tabs: TabButton[] = [
    { tab: 'files', label: t('rail.files'), icon: <FolderTree {...ICON} /> },
    { tab: 'artifacts', label: t('rail.artifacts'), icon: <Layers {...ICON} /> },
    { tab: 'chats', label: 'Conversations', icon: <MessageSquare {...ICON} /> },
    { tab: 'activity', label: t('rail.activity', undefined, 'Activity'), icon: <Activity {...ICON} /> },
  ];
  // A deep link may choose the tab for anyone; it then stays visible while chosen.
  if (approver || tab === 'approvals') {
    tabs.push({
      tab: 'approvals',
      label: pending > 0 ? `Approvals (${pending} pending)` : 'Approvals',
      icon: <Bell {...ICON} />,
      badge: pending > 0,
    });
  }

  return (
    <div className="rail" data-testid="rail">
      <div className="rail__tabs" role="tablist" aria-label="Workspace">
        {tabs.map((button) => (
          <button
            key={button.tab}
            type="button"
            role="tab"
            aria-label={button.label}
            title={button.label}
            aria-selected={tab === button.tab}
            className={`rail__tab${tab === button.tab ? ' rail__tab--active' : ''}`}
            onClick={() => props.onTabChange(button.tab)}
          >
            {button.icon}
            {button.badge && <span className="rail__badge" aria-hidden="true" />}
          </button>
        ))}
        <span className="rail__spacer" />
        {slug !== null && props.onOpenProjectSettings && (
          <button
            type="button"
            className="icon-button"
            aria-label="Project settings"
            title="Tracker / VCS / LLM settings"
            onClick={props.onOpenProjectSettings}
          >
            <Settings {...ICON} />
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          aria-label={t('rail.collapse')}
          title={t('rail.collapse')}
          onClick={props.onCollapse}
        >
          <PanelRightClose {...ICON} />
        </button>
      </div>
      <div className={`rail__body rail__body--${tab}`} role="tabpanel" data-highlight={props.highlightedApproval ?? undefined}>
        <RailBody {...props} />
      </div>
    </div>
  );
}

function RailBody(props: WorkspaceRailProps) {
  const { slug, tab } = props;
  if (tab === 'approvals') return <>{props.approvalsInbox ?? null}</>;
  if (slug === null) return <p className="rail-note rail-note--center">—</p>;
  switch (tab) {
    case 'files':
      return <FilesTab slug={slug} refresh={props.refresh} openFile={props.openFile} onOpenFile={props.onOpenFile} />;
    case 'artifacts':
      return <ArtifactsTab slug={slug} refresh={props.refresh} openFile={props.openFile} onOpenFile={props.onOpenFile} />;
    case 'activity':
      return <ActivityPanel slug={slug} threadId={props.activeThreadId ?? slug} />;
    case 'chats':
      return (
        <ChatsList
          threads={props.threads}
          activeThreadId={props.activeThreadId}
          onNewThread={props.onNewThread}
          onSelectThread={props.onSelectThread}
          onDeleteThread={props.onDeleteThread}
        />
      );
  }
}
