// One MCP server of a scope: what it runs, its environment, and removal.

import { KeyRound, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { connectionsApi, type McpScope, type McpServerRecord } from '../../api';
import { useT } from '../../i18n';
import { messageOf } from '../../shared';
import { EnvEditor } from './EnvEditor';
import { variablesToEdit } from './envVariables';
import { serverDocument, withoutServer } from './serverDocument';
import { useMountedRef } from '../useMountedRef';

export interface ServerRowProps {
  server: McpServerRecord;
  scope: McpScope;
  /** The project of a project server. */
  slug: string | null;
  /** The server was removed: the lists are read again. */
  onRemoved: () => void;
  confirm: (message: string) => boolean;
}

export function ServerRow({ server, scope, slug, onRemoved, confirm }: ServerRowProps) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useMountedRef();

  const enabled = server.enabled !== false;
  const variables = variablesToEdit(server.env);
  const envNames = Object.keys(server.env ?? {});
  const commandLine = server.command ? [server.command, ...(server.args ?? [])].join(' ') : (server.url ?? '');
  const target = scope === 'project' ? slug : null;

  const remove = async () => {
    if (busy || !confirm(t('connections.mcp.confirmRemove', { name: server.name }))) return;
    setBusy(true);
    setError(null);
    try {
      // The scope as it is now, not as this row last saw it.
      const current = await connectionsApi.mcpServers(target);
      await connectionsApi.writeMcpServers(target, withoutServer(serverDocument(current.servers ?? [], scope), server.name));
      if (!live.current) return;
      setBusy(false);
      onRemoved();
    } catch (err) {
      if (!live.current) return;
      setBusy(false);
      setError(messageOf(err));
    }
  };

  const status = enabled ? t('connections.mcp.enabled') : t('connections.mcp.disabled');
  return (
    <div className="server-row" data-testid={`mcp-server-${scope}-${server.name}`}>
      <div className="server-row__summary">
        <span
          className={`credential-row__dot${enabled ? ' credential-row__dot--stored' : ''}`}
          role="img"
          aria-label={status}
          title={status}
        />
        <div className="server-row__text">
          <div className="credential-row__title">
            <span className="credential-row__label">{server.name}</span>
            {server.transport && <span className="credential-chip">{server.transport}</span>}
            <span className="credential-chip credential-chip--muted">
              {scope === 'global' ? t('connections.mcp.scopeGlobal') : t('connections.mcp.scopeProject')}
            </span>
          </div>
          {commandLine && <code className="server-row__command">{commandLine}</code>}
          {envNames.length > 0 && (
            <p className="server-row__env">
              {t('connections.mcp.env')}: {envNames.join(', ')}
            </p>
          )}
        </div>
        {variables.length > 0 && (
          <button
            type="button"
            className={`button button--ghost server-row__edit-env${editing ? ' server-row__edit-env--open' : ''}`}
            title={t('connections.mcp.editEnv')}
            aria-expanded={editing}
            onClick={() => setEditing((open) => !open)}
          >
            <KeyRound size={14} strokeWidth={1.75} aria-hidden="true" />
            {t('connections.mcp.editEnv')}
          </button>
        )}
        <button
          type="button"
          className="icon-button credential-row__remove"
          title={t('connections.mcp.remove')}
          aria-label={t('connections.mcp.removeAria', { name: server.name })}
          disabled={busy}
          onClick={() => void remove()}
        >
          <Trash2 size={14} strokeWidth={1.75} aria-hidden="true" />
        </button>
      </div>
      {editing && <EnvEditor server={`${scope}\n${slug ?? ''}\n${server.name}`} names={variables} />}
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
