// The credential rows of a section: at most one edited at a time, and the
// list read again after every change.

import { useCallback, useEffect, useState } from 'react';
import { connectionsApi, type CredentialRecord } from '../api';
import { useT } from '../i18n';
import { CredentialRow, type SecretWriter } from './CredentialRow';
import { messageOf } from '../shared';

type ListState = { phase: 'loading' } | { phase: 'failed'; message: string } | { phase: 'ready'; records: CredentialRecord[] };

export interface CredentialListProps {
  /** Which of the listed credentials this section shows. */
  include: (record: CredentialRecord) => boolean;
  load?: (signal: AbortSignal) => Promise<{ credentials?: CredentialRecord[] }>;
  secrets?: SecretWriter;
  confirm?: (message: string) => boolean;
  /** Raised when the credentials changed elsewhere: the list is read again. */
  reloads?: number;
  /** A row stored or removed a value. */
  onSaved?: () => void;
}

export function CredentialList({
  include,
  load = connectionsApi.credentials,
  secrets,
  confirm,
  reloads = 0,
  onSaved,
}: CredentialListProps) {
  const t = useT();
  const [state, setState] = useState<ListState>({ phase: 'loading' });
  const [editing, setEditing] = useState<string | null>(null);
  const [serial, setSerial] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    load(controller.signal).then(
      (answer) => setState({ phase: 'ready', records: (answer.credentials ?? []).filter(include) }),
      (err: unknown) => {
        if (!controller.signal.aborted) setState({ phase: 'failed', message: messageOf(err) });
      },
    );
    return () => controller.abort();
    // `include` is a fixed rule of the section; the list is read on mount and after each change.
  }, [load, serial, reloads]);

  const saved = useCallback(() => {
    setEditing(null);
    setSerial((n) => n + 1);
    onSaved?.();
  }, [onSaved]);

  if (state.phase === 'loading') return <p className="settings-note">{t('connections.loading')}</p>;
  if (state.phase === 'failed') {
    return (
      <p className="settings-error" role="alert">
        {state.message}
      </p>
    );
  }
  if (state.records.length === 0) return <p className="settings-note">{t('connections.emptyHint')}</p>;
  return (
    <div className="credential-list">
      {state.records.map((record) => (
        <CredentialRow
          key={record.name}
          record={record}
          editing={editing === record.name}
          onStartEdit={() => setEditing(record.name)}
          onStopEdit={() => setEditing(null)}
          onSaved={saved}
          secrets={secrets}
          confirm={confirm}
        />
      ))}
    </div>
  );
}
