// The settings window: a top bar with search, the navigation rail and the
// chosen section. It takes the main pane's place; the sidebar stays.

import {
  ArrowLeft,
  Code2,
  Cpu,
  Info,
  Languages,
  Layers,
  LifeBuoy,
  Palette,
  Plug,
  Search,
  ShieldCheck,
  UserRound,
  Users,
  X,
  type LucideIcon,
} from 'lucide-react';
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AccountSection } from '../account';
import { useT } from '../i18n';
import { readBuildSettings, SupportSection } from '../telemetry';
import { dimmedSections, initialSection, SETTINGS_NAV, type SectionId } from './navigation';
import { PlaceholderSection } from './sections/PlaceholderSection';
import type { SectionProps, WindowContext } from './sections/sectionProps';
import './settings.css';

// Each section with controls of its own loads when first shown.
const ModelsSection = lazy(() => import('./sections/ModelsSection'));
const ContextSection = lazy(() => import('./sections/ContextSection'));
const LanguageSection = lazy(() => import('./sections/LanguageSection'));
const SecuritySection = lazy(() => import('./sections/SecuritySection'));
const ConnectionsSection = lazy(() => import('./sections/ConnectionsSection'));
const TeamSection = lazy(() => import('./sections/TeamSection'));

const ICONS: Record<SectionId, LucideIcon> = {
  account: UserRound,
  team: Users,
  appearance: Palette,
  language: Languages,
  security: ShieldCheck,
  models: Cpu,
  context: Layers,
  connections: Plug,
  editor: Code2,
  support: LifeBuoy,
  about: Info,
};

export interface SettingsWindowProps extends WindowContext {
  /** The section to open on; the rail changes it from then on. */
  section?: string;
  onClose: () => void;
  /** Clients for the sections; tests pass their own. */
  clients?: SectionProps;
}

export function SettingsWindow(props: SettingsWindowProps) {
  const { onClose, clients = {} } = props;
  const t = useT();
  const [current, setCurrent] = useState<SectionId>(() => initialSection(props.section));
  const [query, setQuery] = useState('');
  const search = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) {
        onClose();
      } else if (event.key.toLowerCase() === 'k' && (event.metaKey || event.ctrlKey)) {
        event.preventDefault();
        search.current?.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);

  const dimmed = useMemo(
    () => dimmedSections(query, (id) => t(`settingsView.sections.${id}` as const)),
    [query, t],
  );

  return (
    <section className="settings-window" aria-label={t('settingsView.title')} data-testid="settings-view">
      <header className="settings-topbar">
        <button type="button" className="button button--ghost settings-topbar__back" onClick={onClose}>
          <ArrowLeft size={15} strokeWidth={1.75} aria-hidden="true" />
          {t('settingsView.back')}
        </button>
        <h1 className="settings-topbar__title">{t('settingsView.title')}</h1>
        <div className="settings-search">
          <Search size={14} strokeWidth={1.75} aria-hidden="true" className="settings-search__icon" />
          <input
            ref={search}
            type="search"
            className="settings-search__input"
            placeholder={t('settingsView.searchPlaceholder')}
            aria-label={t('settingsView.searchPlaceholder')}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          <kbd className="settings-search__hint" aria-hidden="true">
            ⌘K
          </kbd>
        </div>
        <button
          type="button"
          className="icon-button settings-topbar__close"
          title={t('settingsView.close')}
          aria-label={t('settingsView.close')}
          onClick={onClose}
        >
          <X size={16} strokeWidth={1.75} aria-hidden="true" />
        </button>
      </header>
      <div className="settings-body">
        <nav className="settings-nav" aria-label={t('settingsView.title')}>
          {SETTINGS_NAV.map((group) => (
            <div key={group.labelKey} className="settings-nav__group">
              <p className="settings-nav__group-label">{t(group.labelKey)}</p>
              {group.sections.map(({ id, labelKey }) => {
                const Icon = ICONS[id];
                const chosen = id === current;
                return (
                  <button
                    key={id}
                    type="button"
                    className={`settings-nav__item${chosen ? ' settings-nav__item--chosen' : ''}${dimmed.has(id) ? ' settings-nav__item--dimmed' : ''}`}
                    aria-current={chosen ? 'page' : undefined}
                    data-section={id}
                    data-dimmed={dimmed.has(id) || undefined}
                    onClick={() => setCurrent(id)}
                  >
                    <Icon size={15} strokeWidth={1.75} aria-hidden="true" />
                    {t(labelKey)}
                  </button>
                );
              })}
            </div>
          ))}
        </nav>
        <div className="settings-content" data-testid={`settings-section-${current}`}>
          {/* A fresh section each time it is chosen: nothing of the settings is kept between visits. */}
          <Suspense key={current} fallback={null}>
            <SectionContent id={current} window={props} clients={clients} />
          </Suspense>
        </div>
      </div>
    </section>
  );
}

function SectionContent({ id, window, clients }: { id: SectionId; window: WindowContext; clients: SectionProps }): ReactNode {
  switch (id) {
    case 'account':
      return <AccountSection onSignedOut={window.onSignedOut} onSignedIn={window.onSignedIn} />;
    case 'team':
      return <TeamSection userRoles={window.userRoles} userId={window.userId} onRolesChanged={window.onRolesChanged} />;
    case 'language':
      return <LanguageSection {...clients} />;
    case 'security':
      return <SecuritySection {...clients} />;
    case 'models':
      return <ModelsSection {...clients} />;
    case 'context':
      return <ContextSection {...clients} />;
    case 'connections':
      return <ConnectionsSection project={window.project} />;
    case 'support':
      return <SupportSection />;
    case 'about':
      return <AboutSection />;
    case 'appearance':
    case 'editor':
      return <PlaceholderSection labelKey={`settingsView.sections.${id}`} />;
  }
}

function AboutSection() {
  const { appVersion, env } = readBuildSettings();
  return (
    <PlaceholderSection labelKey="settingsView.sections.about">
      <p className="settings-note settings-about">
        Kestrova {appVersion || 'dev'}
        {env ? ` · ${env}` : ''}
      </p>
    </PlaceholderSection>
  );
}
