// PLACEHOLDERS for the screens that later work builds: the sidebar's project
// list (projects), the home screen (projects), the workspace rail (projects,
// approvals), the conversation view (conversation), the file viewer
// (projects) and the settings window (settings). Each takes the props the
// root already hands down, so the real screen can replace it one for one.
// Only the Account section is real here: it comes from the account module.

import { FolderKanban, FolderOpen, House, PanelLeftClose, PanelRightClose, Plus, Settings, UserRound, X } from 'lucide-react';
import type { ProjectRecord } from '../api';
import { AccountSection, accountEntryLabel, type AccountSummary, type AuthStatus } from '../account';
import { useT } from '../i18n';
import { LogoMark } from './LogoMark';
import type { Reachability } from './projectList';
import type { RailTab } from './workspace';
import './placeholders.css';

export interface SidebarProps {
  projects: ProjectRecord[];
  activeSlug: string | null;
  account: AccountSummary;
  settingsOpen: boolean;
  reachable: Reachability;
  listError: string | null;
  onGoHome: () => void;
  onOpenProject: (slug: string) => void;
  onStart: () => void;
  onOpenSettings: () => void;
  onOpenAccount: () => void;
  onCollapse: () => void;
  onDeleteProject: (slug: string) => void;
}

/** PLACEHOLDER: the project list sidebar. */
export function SidebarPlaceholder(props: SidebarProps) {
  const t = useT();
  return (
    <nav className="ph-sidebar" aria-label={t('sidebar.menuLabel')}>
      <div className="ph-sidebar__head">
        <button type="button" className="ph-sidebar__brand" onClick={props.onGoHome} title={t('sidebar.goHome')}>
          <LogoMark size={22} />
          <span className="ph-sidebar__wordmark">Kestrova</span>
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={t('sidebar.collapse')}
          title={t('sidebar.collapse')}
          onClick={props.onCollapse}
        >
          <PanelLeftClose size={16} strokeWidth={1.75} />
        </button>
      </div>
      <button type="button" className="ph-sidebar__start" onClick={props.onStart}>
        <Plus size={15} strokeWidth={2} aria-hidden="true" />
        {t('sidebar.start')}
      </button>
      <button
        type="button"
        className={`ph-row${props.activeSlug === null && !props.settingsOpen ? ' ph-row--active' : ''}`}
        onClick={props.onGoHome}
      >
        <House size={15} strokeWidth={1.75} aria-hidden="true" />
        {t('sidebar.home')}
      </button>
      <p className="ph-sidebar__heading">RECENT</p>
      <ul className="ph-sidebar__projects" aria-label="Projects">
        {props.projects.length === 0 && <li className="ph-sidebar__empty">{t('sidebar.noProjects')}</li>}
        {props.projects.map((project) => (
          <li key={project.slug}>
            <button
              type="button"
              className={`ph-row${project.slug === props.activeSlug ? ' ph-row--active' : ''}`}
              onClick={() => props.onOpenProject(project.slug)}
            >
              <FolderKanban size={15} strokeWidth={1.75} aria-hidden="true" />
              {project.name}
            </button>
          </li>
        ))}
      </ul>
      <div className="ph-sidebar__foot">
        {props.reachable === 'no' && (
          <p className="ph-sidebar__error" role="status">
            <span className="ph-sidebar__dot" aria-hidden="true" />
            {props.listError ?? t('sidebar.statusUnreachable')}
          </p>
        )}
        <button type="button" className="ph-row" onClick={props.onOpenAccount} data-testid="account-entry">
          <UserRound size={15} strokeWidth={1.75} aria-hidden="true" />
          <span className="ph-row__text">{accountEntryLabel(props.account, t)}</span>
        </button>
        <button
          type="button"
          className={`ph-row${props.settingsOpen ? ' ph-row--active' : ''}`}
          onClick={props.onOpenSettings}
        >
          <Settings size={15} strokeWidth={1.75} aria-hidden="true" />
          {t('sidebar.settings')}
        </button>
      </div>
    </nav>
  );
}

/** PLACEHOLDER: the home screen with no project active. */
export function HomePlaceholder({ onStart }: { onStart: () => void }) {
  const t = useT();
  return (
    <section className="ph-home" data-testid="home-screen">
      <LogoMark size={56} />
      <h1 className="ph-home__title">{t('empty.tagline')}</h1>
      <button type="button" className="button button--primary" onClick={onStart}>
        <Plus size={15} strokeWidth={2} aria-hidden="true" />
        {t('home.start')}
      </button>
    </section>
  );
}

/** PLACEHOLDER: the conversation of the active project. */
export function ConversationPlaceholder({ project }: { project: ProjectRecord | undefined }) {
  return (
    <section className="ph-home" data-testid="conversation-view">
      <h1 className="ph-home__title">{project?.name ?? ''}</h1>
    </section>
  );
}

/** PLACEHOLDER: the main-pane file viewer. */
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
}

const RAIL_TABS: ReadonlyArray<{ tab: RailTab; key: 'rail.files' | 'rail.artifacts' }> = [
  { tab: 'files', key: 'rail.files' },
  { tab: 'artifacts', key: 'rail.artifacts' },
];

/** PLACEHOLDER: the workspace rail (files, artifacts, activity, approvals). */
export function RailPlaceholder(props: RailProps) {
  const t = useT();
  return (
    <div className="ph-rail" data-testid="rail">
      <div className="ph-rail__tabs" role="tablist">
        {RAIL_TABS.map(({ tab, key }) => (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={props.tab === tab}
            className={`ph-rail__tab${props.tab === tab ? ' ph-rail__tab--active' : ''}`}
            onClick={() => props.onTabChange(tab)}
          >
            {t(key)}
          </button>
        ))}
        {props.tab === 'approvals' && (
          <button type="button" role="tab" aria-selected className="ph-rail__tab ph-rail__tab--active">
            Approvals
          </button>
        )}
        <span className="ph-rail__spacer" />
        <button
          type="button"
          className="icon-button"
          aria-label={t('rail.collapse')}
          title={t('rail.collapse')}
          onClick={props.onCollapse}
        >
          <PanelRightClose size={16} strokeWidth={1.75} />
        </button>
      </div>
      <div className="ph-rail__body" data-highlight={props.highlightedApproval ?? undefined}>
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

/** PLACEHOLDER: the settings window; only its Account section is real. */
export function SettingsPlaceholder({ section, onClose, onSignedOut, onSignedIn }: SettingsProps) {
  const t = useT();
  return (
    <section className="ph-settings" aria-label={t('settingsView.title')} data-testid="settings-view">
      <header className="ph-settings__head">
        <h1 className="ph-settings__title">{t('settingsView.title')}</h1>
        <button
          type="button"
          className="icon-button"
          aria-label={t('settingsView.close')}
          title={t('settingsView.close')}
          onClick={onClose}
        >
          <X size={16} strokeWidth={1.75} />
        </button>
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
