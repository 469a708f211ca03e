// The plain forms of three workspace screens: the rail with its tabs and the
// Conversations list, the open file's header, and the settings view with the
// Account section. Each takes the props the root hands down; a fuller screen
// takes the same props.

import { FolderOpen, PanelRightClose, X } from 'lucide-react';
import { AccountSection, type AuthStatus } from '../account';
import { ChatsList } from '../conversation/threads/ChatsList';
import type { ConversationThread } from '../conversation/threads/threadStore';
import { useT } from '../i18n';
import type { RailTab } from './workspace';
import { IconButton } from './IconButton';
import './placeholders.css';

/** The open file's path with a close button, in the main pane. */
export function FileViewerPlaceholder({ path, onClose }: { path: string; onClose: () => void }) {
  return (
    <section className="ph-file">
      <header className="ph-file__head">
        <code>{path}</code>
        <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
          <X size={16} strokeWidth={1.75} />
        </button>
      </header>
    </section>
  );
}

export interface RailProps {
  slug: string | null;
  tab: RailTab;
  highlightedApproval: string | null;
  pendingApprovalCount: number;
  onTabChange: (tab: RailTab) => void;
  onCollapse: () => void;
  threads: readonly ConversationThread[];
  activeThreadId: string | null;
  onNewThread: () => void;
  onSelectThread: (id: string) => void;
  onDeleteThread: (id: string) => void;
}

const RAIL_TABS: ReadonlyArray<{ tab: RailTab; label: (t: ReturnType<typeof useT>) => string }> = [
  { tab: 'files', label: (t) => t('rail.files') },
  { tab: 'artifacts', label: (t) => t('rail.artifacts') },
  { tab: 'chats', label: () => 'Conversations' },
];

/** The workspace rail: its tabs, the Conversations list of the open project, and collapse. */
export function RailPlaceholder(props: RailProps) {
  const t = useT();
  return (
    <div className="ph-rail" data-testid="rail">
      <div className="ph-rail__tabs" role="tablist">
        {RAIL_TABS.map(({ tab, label }) => (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={props.tab === tab}
            className={`ph-rail__tab${props.tab === tab ? ' ph-rail__tab--active' : ''}`}
            onClick={() => props.onTabChange(tab)}
          >
            {label(t)}
          </button>
        ))}
        {props.tab === 'approvals' && (
          <button type="button" role="tab" aria-selected className="ph-rail__tab ph-rail__tab--active">
            Approvals
          </button>
        )}
        <span className="ph-rail__spacer" />
        <IconButton label={t('rail.collapse')} onClick={props.onCollapse}>
          <PanelRightClose size={16} strokeWidth={1.75} />
        </IconButton>
      </div>
      <div
        className={`ph-rail__body${props.tab === 'chats' && props.slug !== null ? ' ph-rail__body--list' : ''}`}
        data-highlight={props.highlightedApproval ?? undefined}
      >
        {props.slug !== null && props.tab === 'chats' && (
          <ChatsList
            threads={props.threads}
            activeThreadId={props.activeThreadId}
            onNewThread={props.onNewThread}
            onSelectThread={props.onSelectThread}
            onDeleteThread={props.onDeleteThread}
          />
        )}
        {props.slug === null && (
          <p className="ph-rail__empty">
            <FolderOpen size={20} strokeWidth={1.5} aria-hidden="true" />
            Open a project to see its files and artifacts.
          </p>
        )}
      </div>
    </div>
  );
}

export interface SettingsProps {
  section: string;
  onClose: () => void;
  onSignedOut: () => void;
  onSignedIn: (status: AuthStatus) => void;
}

/** The settings view: the Account section, and a note for every other section. */
export function SettingsPlaceholder({ section, onClose, onSignedOut, onSignedIn }: SettingsProps) {
  const t = useT();
  return (
    <section className="ph-settings" aria-label={t('settingsView.title')} data-testid="settings-view">
      <header className="ph-settings__head">
        <h1 className="ph-settings__title">{t('settingsView.title')}</h1>
        <IconButton label={t('settingsView.close')} onClick={onClose}>
          <X size={16} strokeWidth={1.75} />
        </IconButton>
      </header>
      <div className="ph-settings__body">
        {section === 'account' ? (
          <AccountSection onSignedOut={onSignedOut} onSignedIn={onSignedIn} />
        ) : (
          <p className="ph-settings__note">{t('settingsView.placeholderSubtitle')}</p>
        )}
      </div>
    </section>
  );
}
