// The sidebar: brand row, quick actions, the RECENT project rows and the
// account and settings rows, with a footer line while the backend is down.

import { FolderKanban, House, PanelLeftClose, Plus, Settings, Trash2, UserRound } from 'lucide-react';
import type { ProjectRecord } from '../api';
import { accountEntryLabel, type AccountSummary } from '../account';
import { useT } from '../i18n';
import { LogoMark } from '../shared';
import type { Reachability } from './projectList';
import { IconButton } from '../shared';
import './Sidebar.css';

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

const rowClass = (active: boolean) => `side-row${active ? ' side-row--active' : ''}`;

export function Sidebar(props: SidebarProps) {
  const t = useT();
  const { projects, activeSlug, settingsOpen } = props;

  return (
    <div className="sidebar">
      <div className="sidebar__brand-row">
        <button
          type="button"
          className="sidebar__brand"
          onClick={props.onGoHome}
          aria-label={t('sidebar.goHome')}
          title={t('sidebar.goHome')}
        >
          <LogoMark size={22} />
          <span className="sidebar__wordmark">Kestrova</span>
        </button>
        <IconButton label={t('sidebar.collapse')} onClick={props.onCollapse}>
          <PanelLeftClose size={16} strokeWidth={1.75} />
        </IconButton>
      </div>

      <nav className="sidebar__quick" aria-label="Quick actions">
        <button type="button" className={rowClass(!settingsOpen && activeSlug === null)} onClick={props.onGoHome}>
          <House size={15} strokeWidth={1.75} aria-hidden="true" />
          {t('sidebar.home')}
        </button>
        <button type="button" className="side-row" onClick={props.onStart}>
          <Plus size={15} strokeWidth={2} aria-hidden="true" />
          {t('sidebar.start')}
        </button>
      </nav>

      <p className="sidebar__heading">RECENT</p>
      <nav className="sidebar__projects" aria-label="Projects">
        {projects.length === 0 && props.reachable !== 'no' && <p className="sidebar__empty">{t('sidebar.noProjects')}</p>}
        {projects.map((project) => (
          // Two sibling buttons: a button inside a button would hide the
          // delete button from assistive technology.
          <div key={project.slug} className={`${rowClass(!settingsOpen && project.slug === activeSlug)} side-row--project`}>
            <button type="button" className="side-row__open" onClick={() => props.onOpenProject(project.slug)}>
              <FolderKanban size={15} strokeWidth={1.75} aria-hidden="true" />
              <span className="side-row__text">{project.name}</span>
            </button>
            <button
              type="button"
              className="side-row__delete"
              aria-label={`Delete ${project.name}`}
              title={`Delete ${project.name}`}
              onClick={() => props.onDeleteProject(project.slug)}
            >
              <Trash2 size={14} strokeWidth={1.75} aria-hidden="true" />
            </button>
          </div>
        ))}
      </nav>

      <nav className="sidebar__bottom" aria-label={t('sidebar.menuLabel')}>
        <button type="button" className={rowClass(settingsOpen)} onClick={props.onOpenSettings}>
          <Settings size={15} strokeWidth={1.75} aria-hidden="true" />
          {t('sidebar.settings')}
        </button>
        <button type="button" className="side-row" onClick={props.onOpenAccount} data-testid="account-entry">
          <UserRound size={15} strokeWidth={1.75} aria-hidden="true" />
          <span className="side-row__text">{accountEntryLabel(props.account, t)}</span>
        </button>
      </nav>

      {props.reachable === 'no' && (
        <p className="sidebar__error" role="status">
          <span className="sidebar__dot" aria-hidden="true" />
          <span className="side-row__text">{props.listError ?? t('sidebar.statusUnreachable')}</span>
        </p>
      )}
    </div>
  );
}
