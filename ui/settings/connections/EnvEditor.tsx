// A server's environment, one secret entry per variable it needs.

import { useT } from '../../i18n';
import { SecretEntryRow } from './SecretEntryRow';
import { readStoredNames } from './storedNames';
import { useRead } from './useRead';

export function EnvEditor({ server, names }: { server: string; names: readonly string[] }) {
  const t = useT();
  // Read when the editor opens and after each save: which of the names hold a value.
  const [stored, reload] = useRead(readStoredNames, `env:${server}`);
  if (stored.phase === 'loading') return <p className="settings-note">{t('connections.loading')}</p>;
  if (stored.phase === 'failed') {
    return (
      <p className="settings-error" role="alert">
        {stored.message}
      </p>
    );
  }
  const { names: storedNames, store } = stored.value;
  return (
    <div className="server-row__env-editor">
      <p className="settings-field__hint">
        {store === 'file' ? t('connections.mcp.envEditHintFile') : t('connections.mcp.envEditHintKeyring')}
      </p>
      {names.map((name) => (
        <SecretEntryRow key={name} name={name} stored={storedNames.has(name)} onSaved={reload} />
      ))}
    </div>
  );
}
