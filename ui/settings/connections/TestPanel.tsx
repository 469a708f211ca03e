// The result of testing the servers that apply: tools loaded per server.

import type { McpDiagnosisResult } from '../../api';
import { useT } from '../../i18n';

export function TestPanel({ result }: { result: McpDiagnosisResult }) {
  const t = useT();
  const servers = result.servers ?? [];
  return (
    <div className="mcp-test" data-testid="mcp-test-result" role="status">
      {servers.length === 0 ? (
        <p className="settings-note">{t('connections.mcp.diagnoseEmpty')}</p>
      ) : (
        <>
          <ul className="mcp-test__list">
            {servers.map((server) => (
              <li key={server.name} className="mcp-test__server">
                <span className="mcp-test__name">{server.name}</span>
                <span className={`credential-chip${server.loaded ? ' credential-chip--stored' : ' credential-chip--failed'}`}>
                  {server.loaded
                    ? t('connections.mcp.diagnoseLoaded', { count: server.tools?.length ?? 0 })
                    : t('connections.mcp.diagnoseFailed')}
                </span>
                {server.error && <code className="mcp-test__error">{server.error}</code>}
              </li>
            ))}
          </ul>
          {servers.some((server) => server.loaded) && <p className="settings-field__hint">{t('connections.mcp.diagnoseAuthNote')}</p>}
        </>
      )}
    </div>
  );
}
