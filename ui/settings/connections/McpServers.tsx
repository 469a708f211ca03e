// The MCP servers: test, add, and the global and project lists.

import { FlaskConical, Plus } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { connectionsApi, type McpDiagnosisResult, type McpScope, type McpServerList } from '../../api';
import { Spinner } from '../../account';
import { useT } from '../../i18n';
import { AddServerDialog } from './AddServerDialog';
import { ServerRow } from './ServerRow';
import { TestPanel } from './TestPanel';
import { useRead, type Read } from './useRead';

const systemConfirm = (message: string) => window.confirm(message);

export interface McpServersProps {
  project: { slug: string; name: string } | null;
  confirm?: (message: string) => boolean;
}

type TestState = { phase: 'idle' } | { phase: 'running' } | { phase: 'done'; result: McpDiagnosisResult };

export function McpServers({ project, confirm = systemConfirm }: McpServersProps) {
  const t = useT();
  const slug = project?.slug ?? null;
  const [global, reloadGlobal] = useRead((signal) => connectionsApi.mcpServers(null, signal), `global\n${slug ?? ''}`);
  const [own, reloadOwn] = useRead(
    slug === null ? null : (signal) => connectionsApi.mcpServers(slug, signal),
    `project\n${slug ?? ''}`,
  );
  const [adding, setAdding] = useState(false);
  const [test, setTest] = useState<TestState>({ phase: 'idle' });
  const testRun = useRef<AbortController | null>(null);

  const reloadLists = useCallback(() => {
    reloadGlobal();
    if (slug !== null) reloadOwn();
  }, [reloadGlobal, reloadOwn, slug]);

  // A test belongs to the project it ran for, and to this section being open.
  useEffect(() => {
    setTest({ phase: 'idle' });
    return () => testRun.current?.abort();
  }, [slug]);

  const runTest = () => {
    testRun.current?.abort();
    const controller = new AbortController();
    testRun.current = controller;
    setTest({ phase: 'running' });
    connectionsApi.diagnoseMcp(slug, controller.signal).then(
      (result) => {
        if (!controller.signal.aborted) setTest({ phase: 'done', result });
      },
      // A failed test shows nothing.
      () => {
        if (!controller.signal.aborted) setTest({ phase: 'idle' });
      },
    );
  };

  const errors = [global, slug === null ? null : own]
    .map((read) => (read?.phase === 'failed' ? read.message : null))
    .filter((message): message is string => message !== null);

  return (
    <div className="settings-block" data-testid="mcp-servers">
      <div className="settings-block__heading-row">
        <div>
          <h3 className="settings-block__title">{t('connections.mcp.heading')}</h3>
          <p className="settings-block__hint">{t('connections.mcp.subtitle')}</p>
        </div>
        <div className="settings-block__actions">
          <button type="button" className="button" disabled={test.phase === 'running'} onClick={runTest}>
            {test.phase === 'running' ? <Spinner /> : <FlaskConical size={14} strokeWidth={1.75} aria-hidden="true" />}
            {t('connections.mcp.test')}
          </button>
          <button type="button" className="button" onClick={() => setAdding(true)}>
            <Plus size={14} strokeWidth={1.75} aria-hidden="true" />
            {t('connections.mcp.add')}
          </button>
        </div>
      </div>
      {test.phase === 'done' && <TestPanel result={test.result} />}
      {adding && (
        <AddServerDialog
          project={project}
          onClose={() => setAdding(false)}
          onInstalled={() => {
            setAdding(false);
            reloadLists();
          }}
        />
      )}
      {errors.map((message) => (
        <p key={message} className="settings-error" role="alert">
          {message}
        </p>
      ))}
      <p className="mcp-list__label">{t('connections.mcp.globalHeading')}</p>
      <ServerList read={global} scope="global" slug={null} empty={t('connections.mcp.globalEmpty')} onRemoved={reloadLists} confirm={confirm} />
      <p className="mcp-list__label">
        {t('connections.mcp.projectHeading')}
        {project && ` — ${project.name}`}
      </p>
      {project === null ? (
        <p className="settings-note">{t('connections.mcp.projectInactive')}</p>
      ) : (
        <ServerList read={own} scope="project" slug={project.slug} empty={t('connections.mcp.projectEmpty')} onRemoved={reloadLists} confirm={confirm} />
      )}
    </div>
  );
}

interface ServerListProps {
  read: Read<McpServerList>;
  scope: McpScope;
  slug: string | null;
  empty: string;
  onRemoved: () => void;
  confirm: (message: string) => boolean;
}

function ServerList({ read, scope, slug, empty, onRemoved, confirm }: ServerListProps) {
  const t = useT();
  if (read.phase === 'loading') return <p className="settings-note">{t('connections.mcp.loading')}</p>;
  // The failure is shown above the lists.
  if (read.phase === 'failed') return null;
  const servers = read.value.servers ?? [];
  if (servers.length === 0) return <p className="settings-note">{empty}</p>;
  return (
    <div className="credential-list">
      {servers.map((server) => (
        <ServerRow key={server.name} server={server} scope={scope} slug={slug} onRemoved={onRemoved} confirm={confirm} />
      ))}
    </div>
  );
}
