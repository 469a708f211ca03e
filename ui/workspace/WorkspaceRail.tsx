import { Activity, Bell, FolderTree, Layers, MessageSquare, PanelRightClose, Settings } from 'lucide-react';
import type { ReactNode } from 'react';
import { ApprovalsInbox } from '../approvals';
import { ChatsList } from '../conversation';
import type { ConversationThread } from '../conversation';
import { useT } from '../i18n';
import { ActivityPanel } from './ActivityPanel';
import { ArtifactsTab } from './ArtifactsTab';
import { FilesTab } from './FilesTab';
import './rail.css';

/** Tabs of the rail; "approvals" is the one a deep link selects. */
export type RailTab = 'files' | 'artifacts' | 'chats' | 'activity' | 'approvals';

export interface WorkspaceRailProps {
  slug: string | null;
  activeTab: RailTab;
  /** Choosing any tab but "approvals" also clears the approval highlight (the root's reducer does it). */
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
  /** Only approvers get the Approvals tab; a deep link still opens the inbox for anyone. */
  userIsApprover: boolean;
  pendingApprovalCount: number;
  /** The request a deep link asked for, marked in the inbox. */
  approvalHighlightId: string | null;
  /** The inbox reports how many requests wait each time it lists them. */
  onApprovalCountChange: (count: number) => void;
  /** A request names a repository: the root opens the take-over dialog with it. */
  onCloneRepo: (repo: string) => void;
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
  const { slug, activeTab: tab } = props;
  const pending = props.pendingApprovalCount;
  const tabs: TabButton[] = [
    { tab: 'files', label: t('rail.files'), icon: <FolderTree {...ICON} /> },
    { tab: 'artifacts', label: t('rail.artifacts'), icon: <Layers {...ICON} /> },
    { tab: 'chats', label: 'Conversations', icon: <MessageSquare {...ICON} /> },
    { tab: 'activity', label: t('rail.activity', undefined, 'Activity'), icon: <Activity {...ICON} /> },
  ];
  if (props.userIsApprover) {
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
      <div className={`rail__body rail__body--${tab}`} role="tabpanel">
        <RailBody {...props} />
      </div>
    </div>
  );
}

function RailBody(props: WorkspaceRailProps) {
  const { slug, activeTab: tab } = props;
  if (tab === 'approvals') {
    return (
      <ApprovalsInbox
        highlightId={props.approvalHighlightId}
        onCountChange={props.onApprovalCountChange}
        onCloneRepo={props.onCloneRepo}
      />
    );
  }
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
