// Connections: integrations, the raw credential list, and the MCP servers of
// every project and of the active one.

import { ChevronDown, ChevronRight } from 'lucide-react';
import { useCallback, useState } from 'react';
import { useT } from '../../i18n';
import { CredentialList } from '../CredentialList';
import { isModelCredential } from '../credentialRules';
import { IntegrationList, McpServers, readStoredNames, useRead } from '../connections';
import { SectionHeader } from '../parts';
import type { CredentialRecord } from '../../api';

const notModel = (record: CredentialRecord) => !isModelCredential(record);

export interface ConnectionsSectionProps {
  project: { slug: string; name: string } | null;
}

export default function ConnectionsSection({ project }: ConnectionsSectionProps) {
  const t = useT();
  // The lead says where secrets are kept only once the backend has told.
  const [stored] = useRead(readStoredNames, 'lead');
  const [rawOpen, setRawOpen] = useState(false);
  const [integrationReloads, setIntegrationReloads] = useState(0);
  const [credentialReloads, setCredentialReloads] = useState(0);
  const credentialsChanged = useCallback(() => setIntegrationReloads((n) => n + 1), []);
  const integrationsChanged = useCallback(() => setCredentialReloads((n) => n + 1), []);

  const lead =
    stored.phase !== 'ready'
      ? t('connections.leadPlain')
      : stored.value.store === 'file'
        ? t('connections.leadFile')
        : t('connections.lead');

  return (
    <section className="settings-section connections-section">
      <SectionHeader title={t('connections.title')} subtitle={lead} />

      <div className="settings-rows">
        <div className="settings-toggle-row">
          <span className="settings-toggle-row__text">
            <span className="settings-field__label">{t('connections.signInGithubTitle')}</span>
            <span className="settings-field__hint">{t('connections.signInGithubHint')}</span>
          </span>
          <button type="button" className="button" disabled title={t('connections.signInGithubDisabledTitle')}>
            {t('connections.signInGhostComingSoon')}
          </button>
        </div>
      </div>

      <div className="settings-block">
        <h3 className="settings-block__title">{t('connections.integrations.heading')}</h3>
        <p className="settings-block__hint">{t('connections.integrations.subtitle')}</p>
        <IntegrationList reloads={integrationReloads} onChanged={integrationsChanged} />
        <button
          type="button"
          className="button button--ghost connections-raw-toggle"
          aria-expanded={rawOpen}
          onClick={() => setRawOpen((open) => !open)}
        >
          {rawOpen ? (
            <ChevronDown size={14} strokeWidth={1.75} aria-hidden="true" />
          ) : (
            <ChevronRight size={14} strokeWidth={1.75} aria-hidden="true" />
          )}
          {rawOpen ? t('connections.advanced.toggleHide') : t('connections.advanced.toggleShow')}
        </button>
        {rawOpen && (
          <div className="connections-raw">
            <p className="settings-block__hint">{t('connections.advanced.description')}</p>
            <CredentialList include={notModel} reloads={credentialReloads} onSaved={credentialsChanged} />
          </div>
        )}
      </div>

      <McpServers project={project} />
    </section>
  );
}
