// The integrations: one row each, at most one open.

import { useCallback, useState } from 'react';
import { connectionsApi } from '../../api';
import { useT } from '../../i18n';
import { IntegrationRow } from './IntegrationRow';
import { useRead } from './useRead';

const systemConfirm = (message: string) => window.confirm(message);

export interface IntegrationListProps {
  /** Raised by the section when the credentials changed elsewhere. */
  reloads: number;
  /** A secret was stored or removed here. */
  onChanged: () => void;
  confirm?: (message: string) => boolean;
}

export function IntegrationList({ reloads, onChanged, confirm = systemConfirm }: IntegrationListProps) {
  const t = useT();
  const [read, reload] = useRead(connectionsApi.integrations, 'integrations', reloads);
  // Tracked by kind and id: the same id may serve as tracker and as source control.
  const [open, setOpen] = useState<string | null>(null);

  const changed = useCallback(() => {
    setOpen(null);
    reload();
    onChanged();
  }, [reload, onChanged]);

  if (read.phase === 'loading') return <p className="settings-note">{t('connections.integrations.loading')}</p>;
  if (read.phase === 'failed') {
    return (
      <p className="settings-error" role="alert">
        {read.message}
      </p>
    );
  }
  const records = read.value.integrations ?? [];
  if (records.length === 0) return <p className="settings-note">{t('connections.integrations.empty')}</p>;
  return (
    <div className="credential-list">
      {records.map((record) => {
        const id = `${record.kind}\n${record.id}`;
        return (
          <IntegrationRow
            key={id}
            record={record}
            open={open === id}
            onOpen={() => setOpen(id)}
            onClose={() => setOpen(null)}
            onChanged={changed}
            confirm={confirm}
          />
        );
      })}
    </div>
  );
}
