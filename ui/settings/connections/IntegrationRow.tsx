// One integration: its status and kind, and when opened the secrets it needs.

import { Plug } from 'lucide-react';
import { useEffect, useState } from 'react';
import { orchestratorApi, type IntegrationRecord } from '../../api';
import { ProviderMark } from '../../account';
import { useT } from '../../i18n';
import { messageOf } from '../../shared';
import { SecretEntryRow } from './SecretEntryRow';
import { useMountedRef } from '../useMountedRef';

const GITHUB_MARKED = new Set(['github', 'github-projects']);

export interface IntegrationRowProps {
  record: IntegrationRecord;
  open: boolean;
  onOpen: () => void;
  onClose: () => void;
  /** A secret was stored or the integration disconnected: the row closes and the list is read again. */
  onChanged: () => void;
  confirm: (message: string) => boolean;
}

export function IntegrationRow({ record, open, onOpen, onClose, onChanged, confirm }: IntegrationRowProps) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useMountedRef();

  useEffect(() => {
    if (!open) setError(null);
  }, [open]);

  const status = record.stub
    ? t('connections.integrations.comingSoon')
    : record.connected
      ? t('connections.integrations.connected')
      : t('connections.integrations.available');

  const disconnect = async () => {
    if (busy || !confirm(t('connections.integrations.disconnectConfirm', { name: record.display_name }))) return;
    setBusy(true);
    setError(null);
    try {
      for (const name of record.required_secret_names) {
        // One secret that cannot be removed does not keep the others.
        await orchestratorApi.secretsDelete(name).catch(() => undefined);
      }
      if (!live.current) return;
      setBusy(false);
      onChanged();
    } catch (err) {
      if (!live.current) return;
      setBusy(false);
      setError(t('connections.integrations.disconnectError', { message: messageOf(err) }));
    }
  };

  const scopes = record.secrets
    .filter((secret) => secret.scopes_hint)
    .map((secret) => `${secret.label}: ${secret.scopes_hint}`)
    .join(' · ');

  return (
    <div
      className={`integration-row${open ? ' integration-row--open' : ''}`}
      data-testid={`integration-${record.kind}-${record.id}`}
    >
      <div className="integration-row__summary">
        <span className="integration-row__mark" aria-hidden="true">
          {GITHUB_MARKED.has(record.id) ? <ProviderMark provider="github" /> : <Plug size={16} strokeWidth={1.75} />}
        </span>
        <div className="integration-row__text">
          <div className="credential-row__title">
            <span className="credential-row__label">{record.display_name}</span>
            <span className={`credential-chip${record.connected && !record.stub ? ' credential-chip--stored' : ''}`}>{status}</span>
            <span className="credential-chip credential-chip--muted">
              {record.kind === 'tracker' ? t('connections.integrations.trackerKind') : t('connections.integrations.vcsKind')}
            </span>
          </div>
          {record.description && <p className="integration-row__description">{record.description}</p>}
        </div>
        {record.stub ? (
          <button type="button" className="button button--ghost" disabled title={t('connections.integrations.comingSoonHint')}>
            {t('connections.integrations.comingSoon')}
          </button>
        ) : (
          !open && (
            <button type="button" className="button" onClick={onOpen}>
              {record.connected ? t('connections.integrations.reconfigure') : t('connections.integrations.configure')}
            </button>
          )
        )}
      </div>
      {open && !record.stub && (
        <div className="integration-row__editor">
          {record.secrets.map((secret, index) => (
            <SecretEntryRow key={secret.name} name={secret.name} stored={secret.stored} autoFocus={index === 0} onSaved={onChanged} />
          ))}
          {scopes && <p className="credential-row__scopes">{scopes}</p>}
          {error && (
            <p className="settings-error" role="alert">
              {error}
            </p>
          )}
          <div className="integration-row__actions">
            {record.connected && (
              <button type="button" className="button button--ghost integration-row__disconnect" disabled={busy} onClick={() => void disconnect()}>
                {t('connections.integrations.disconnect')}
              </button>
            )}
            <button type="button" className="button button--ghost" disabled={busy} onClick={onClose}>
              {t('connections.integrations.cancel')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
