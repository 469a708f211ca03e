// One credential: collapsed it says whether a value is stored and who uses
// it; editing it takes a new value (never showing the stored one) or removes it.

import { Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { orchestratorApi, type CredentialRecord } from '../api';
import { useT } from '../i18n';
import { isSecretKind, usedByText } from './credentialRules';
import { messageOf } from '../shared';
import { useMountedRef } from './useMountedRef';

export interface SecretWriter {
  store(name: string, value: string): Promise<void>;
  remove(name: string): Promise<void>;
}

const backendSecrets: SecretWriter = {
  store: (name, value) => orchestratorApi.secretsSet(name, value),
  remove: (name) => orchestratorApi.secretsDelete(name),
};

const systemConfirm = (message: string) => window.confirm(message);

export interface CredentialRowProps {
  record: CredentialRecord;
  editing: boolean;
  onStartEdit: () => void;
  onStopEdit: () => void;
  onSaved: () => void;
  secrets?: SecretWriter;
  confirm?: (message: string) => boolean;
}

export function CredentialRow({
  record,
  editing,
  onStartEdit,
  onStopEdit,
  onSaved,
  secrets = backendSecrets,
  confirm = systemConfirm,
}: CredentialRowProps) {
  const t = useT();
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const live = useMountedRef();

  // Each time editing starts the field is empty and focused; the stored value is never read back.
  useEffect(() => {
    if (!editing) return;
    setValue('');
    setError(null);
    input.current?.focus();
  }, [editing]);

  const run = (request: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    request().then(
      () => {
        if (!live.current) return;
        setBusy(false);
        setValue('');
        onSaved();
      },
      (err: unknown) => {
        if (!live.current) return;
        setBusy(false);
        setError(messageOf(err));
      },
    );
  };

  const save = () => {
    const trimmed = value.trim();
    if (busy || trimmed === '') return;
    run(() => secrets.store(record.name, trimmed));
  };

  const remove = () => {
    if (busy || !confirm(t('connections.confirmDelete', { name: record.name }))) return;
    run(() => secrets.remove(record.name));
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      // The row's Escape, not the window's.
      event.preventDefault();
      event.stopPropagation();
      if (!busy) onStopEdit();
    }
  };

  const status = record.stored ? t('connections.stored') : t('connections.missing');

  return (
    <div className={`credential-row${editing ? ' credential-row--editing' : ''}`} data-testid={`credential-${record.name}`}>
      <div className="credential-row__summary">
        <span
          className={`credential-row__dot${record.stored ? ' credential-row__dot--stored' : ''}`}
          role="img"
          aria-label={status}
          title={status}
        />
        <div className="credential-row__text">
          <div className="credential-row__title">
            <span className="credential-row__label">{record.label}</span>
            <span className={`credential-chip${record.stored ? ' credential-chip--stored' : ''}`}>{status}</span>
          </div>
          <div className="credential-row__meta">
            <code>{record.name}</code>
            {' · '}
            {t('connections.usedBy')}: {usedByText(record, t('connections.noConsumers'))}
          </div>
        </div>
        {!editing && (
          <button
            type="button"
            className="icon-button"
            title={t('connections.edit')}
            aria-label={t('connections.editAria', { name: record.name })}
            onClick={onStartEdit}
          >
            <Pencil size={14} strokeWidth={1.75} aria-hidden="true" />
          </button>
        )}
      </div>
      {editing && (
        <div className="credential-row__editor">
          {record.scopes_hint && (
            <p className="credential-row__scopes">
              {t('connections.scopes')}: {record.scopes_hint}
            </p>
          )}
          <div className="credential-row__inputs">
            <input
              ref={input}
              className="settings-input settings-input--mono"
              type={isSecretKind(record.kind) ? 'password' : 'text'}
              autoComplete="off"
              spellCheck={false}
              value={value}
              placeholder={record.stored ? t('connections.placeholderStored') : t('connections.placeholderMissing')}
              aria-label={t('connections.pasteAria', { name: record.name })}
              onChange={(event) => setValue(event.target.value)}
              onKeyDown={onKey}
            />
            <button type="button" className="button button--primary" disabled={busy} onClick={save}>
              {t('connections.save')}
            </button>
            <button type="button" className="button button--ghost" disabled={busy} onClick={onStopEdit}>
              {t('connections.cancel')}
            </button>
            {record.stored && (
              <button
                type="button"
                className="icon-button credential-row__remove"
                title={t('connections.delete')}
                aria-label={t('connections.deleteAria', { name: record.name })}
                disabled={busy}
                onClick={remove}
              >
                <Trash2 size={14} strokeWidth={1.75} aria-hidden="true" />
              </button>
            )}
          </div>
          {error && (
            <p className="settings-error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
