// One named variable to fill in: whether a value is stored, and an entry
// field for a new one. The stored value is never read back.

import { Pencil } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { orchestratorApi } from '../../api';
import { useT } from '../../i18n';
import { messageOf } from '../../shared';
import { useMountedRef } from '../useMountedRef';

export type StoreSecret = (name: string, value: string) => Promise<void>;

const storeInBackend: StoreSecret = (name, value) => orchestratorApi.secretsSet(name, value);

export interface SecretEntryRowProps {
  name: string;
  stored: boolean;
  onSaved: () => void;
  /** Opens in entry mode even when a value is stored. */
  startInEntry?: boolean;
  /** Takes the focus when it opens in entry mode: the first row of a form that was just opened. */
  autoFocus?: boolean;
  store?: StoreSecret;
}

export function SecretEntryRow({
  name,
  stored,
  onSaved,
  startInEntry = false,
  autoFocus = false,
  store = storeInBackend,
}: SecretEntryRowProps) {
  const t = useT();
  const [entry, setEntry] = useState(startInEntry || !stored);
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const live = useMountedRef();
  const focusOnEntry = useRef(autoFocus);

  useEffect(() => {
    if (entry && focusOnEntry.current) {
      focusOnEntry.current = false;
      input.current?.focus();
    }
  }, [entry]);

  const trimmed = value.trim();

  const save = () => {
    if (busy || trimmed === '') return;
    setBusy(true);
    setError(null);
    store(name, trimmed).then(
      () => {
        if (!live.current) return;
        setBusy(false);
        setValue('');
        setEntry(false);
        onSaved();
      },
      (err: unknown) => {
        if (!live.current) return;
        setBusy(false);
        setError(messageOf(err));
      },
    );
  };

  const leave = () => {
    setValue('');
    setError(null);
    setEntry(false);
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      // The row's Escape, not the window's.
      event.preventDefault();
      event.stopPropagation();
      if (!busy) leave();
    }
  };

  return (
    <div className="secret-entry" data-testid={`secret-entry-${name}`}>
      <div className="secret-entry__head">
        <code className="secret-entry__name">{name}</code>
        <span className={`credential-chip${stored ? ' credential-chip--stored' : ''}`}>
          {stored ? t('connections.addMcp.requiredEnvStored') : t('connections.addMcp.requiredEnvMissing')}
        </span>
        {!entry && (
          <button
            type="button"
            className="icon-button secret-entry__edit"
            title={t('connections.edit')}
            aria-label={t('connections.editAria', { name })}
            onClick={() => {
              focusOnEntry.current = true;
              setEntry(true);
            }}
          >
            <Pencil size={14} strokeWidth={1.75} aria-hidden="true" />
          </button>
        )}
      </div>
      {entry && (
        <div className="credential-row__inputs">
          <input
            ref={input}
            className="settings-input settings-input--mono"
            type="password"
            autoComplete="off"
            spellCheck={false}
            value={value}
            placeholder={stored ? t('connections.placeholderStored') : t('connections.placeholderMissing')}
            aria-label={t('connections.pasteAria', { name })}
            onChange={(event) => setValue(event.target.value)}
            onKeyDown={onKey}
          />
          <button type="button" className="button button--primary" disabled={busy || trimmed === ''} onClick={save}>
            {t('connections.save')}
          </button>
          {stored && (
            <button type="button" className="button button--ghost" disabled={busy} onClick={leave}>
              {t('connections.cancel')}
            </button>
          )}
        </div>
      )}
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
