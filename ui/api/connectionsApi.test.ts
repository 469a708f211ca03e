// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { connectionsApi as api } from './connectionsApi';
import { useTestBackend } from '../testing/recordingBackend';

const backend = useTestBackend();

describe('connections requests', () => {
  const M = '/api/connections/mcp';
  const document = { mcpServers: { fs: { command: 'npx', args: ['-y', 'fs'] } } };
  const install = { template_name: 'github', install_as: 'gh work' };
  const cases: Array<[string, () => Promise<unknown>, string, string, unknown?]> = [
    ['credentials', () => api.credentials(), 'GET', '/api/connections/credentials'],
    ['integrations', () => api.integrations(), 'GET', '/api/connections/integrations'],
    ['templates', () => api.mcpTemplates(), 'GET', `${M}/templates`],
    ['global servers', () => api.mcpServers(null), 'GET', `${M}/global`],
    ['project servers', () => api.mcpServers('a/b'), 'GET', `${M}/project/a%2Fb`],
    ['write global', () => api.writeMcpServers(null, document), 'PUT', `${M}/global`, document],
    ['write project', () => api.writeMcpServers('shop', document), 'PUT', `${M}/project/shop`, document],
    ['install globally', () => api.installMcpTemplate(null, install), 'POST', `${M}/global/gh%20work:install-template`, install],
    ['install in a project', () => api.installMcpTemplate('shop', install), 'POST', `${M}/project/shop/gh%20work:install-template`, install],
    ['diagnose without a project', () => api.diagnoseMcp(null), 'POST', `${M}/diagnose`, {}],
    ['diagnose a project', () => api.diagnoseMcp('shop'), 'POST', `${M}/diagnose`, { project_root: 'shop' }],
  ];

  it.each(cases)('%s', async (_name, call, method, url, body) => {
    await call();
    const seen = backend.last();
    expect({ method: seen.method, url: seen.url }).toEqual({ method, url });
    if (body === undefined) expect(seen.body.length).toBe(0);
    else expect(backend.lastJson()).toEqual(body);
  });

  it('fails with the status and the backend reason', async () => {
    backend.reply = { status: 409, body: { detail: 'server exists' } };
    await expect(api.installMcpTemplate(null, install)).rejects.toThrow('409 Conflict: server exists');
  });
});
