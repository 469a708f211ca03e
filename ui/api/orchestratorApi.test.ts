// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { ApiError } from './errors';
import { orchestratorApi as api } from './orchestratorApi';
import { useTestBackend, type Reply } from '../testing/recordingBackend';

const backend = useTestBackend();

describe('request addresses', () => {
  const P = '/api/orchestrator/projects';
  const cases: Array<[string, () => Promise<unknown>, string, string, unknown?]> = [
    ['list without filters', () => api.list(), 'GET', P],
    ['list with filters', () => api.list({ awaitingApproval: true, client: 'Acme & Co', preset: '' }), 'GET', `${P}?awaiting_approval=true&client=Acme+%26+Co`],
    ['list with a false flag', () => api.list({ awaitingApproval: false }), 'GET', P],
    ['tree root', () => api.tree('shop'), 'GET', `${P}/shop/tree?subpath=.`],
    ['tree folder with hidden files', () => api.tree('shop', 'src/my dir', true), 'GET', `${P}/shop/tree?subpath=src%2Fmy+dir&show_hidden=true`],
    ['deleteProject keeping files', () => api.deleteProject('shop'), 'DELETE', `${P}/shop`],
    ['deleteProject with files', () => api.deleteProject('my shop', { purgeFiles: true }), 'DELETE', `${P}/my%20shop?purge_files=true`],
    ['readProjectFile', () => api.readProjectFile('shop', 'docs/a b&c.md'), 'GET', `${P}/shop/file?path=docs%2Fa+b%26c.md`],
    ['readArtifact', () => api.readArtifact('shop', '_bmad-output/prd.md'), 'GET', `${P}/shop/artifact?path=_bmad-output%2Fprd.md`],
    ['writeProjectFile', () => api.writeProjectFile('shop', 'a.md', '# A'), 'PUT', `${P}/shop/file`, { path: 'a.md', content: '# A' }],
    ['openExternal with the default app', () => api.openExternal('shop', 'a.md'), 'POST', `${P}/shop/open-external`, { path: 'a.md' }],
    ['openExternal in an editor', () => api.openExternal('shop', 'a.md', 'cursor'), 'POST', `${P}/shop/open-external`, { path: 'a.md', editor: 'cursor' }],
    ['approveGate defaults the role', () => api.approveGate('my shop', 'ux/design'), 'POST', `${P}/my%20shop/gates/ux%2Fdesign/approve`, { role: 'architect' }],
    ['approveGate override', () => api.approveGate('shop', 'security', { role: 'architect', decision: 'override', notes: 'accepted risk' }), 'POST', `${P}/shop/gates/security/approve`, { role: 'architect', decision: 'override', notes: 'accepted risk' }],
    ['getGate', () => api.getGate('shop', 'sprint planning'), 'GET', `${P}/shop/gates/sprint%20planning`],
    ['secretsSet', () => api.secretsSet('GH_TOKEN', 's3cret'), 'POST', '/api/orchestrator/secrets', { name: 'GH_TOKEN', value: 's3cret' }],
    ['secretsDelete', () => api.secretsDelete('MY/KEY'), 'DELETE', '/api/orchestrator/secrets/MY%2FKEY'],
    ['getProvidersByKind', () => api.getProvidersByKind('a/b'), 'GET', '/api/orchestrator/providers/a%2Fb'],
    ['setProjectTracker', () => api.setProjectTracker('a b', { provider: 'jira', config: { site: 'x' } }), 'PUT', `${P}/a%20b/tracker`, { provider: 'jira', config: { site: 'x' } }],
    ['clearProjectVcs', () => api.clearProjectVcs('a b'), 'DELETE', `${P}/a%20b/vcs`],
    ['provision', () => api.provision('shop', null), 'POST', `${P}/shop/provision`, { preset: null }],
    ['deploy', () => api.deploy('shop', 'staging', { dry_run: true }), 'POST', `${P}/shop/deploy`, { dry_run: true, env: 'staging' }],
    ['classify sends no body', () => api.classify('shop'), 'POST', `${P}/shop/classify`],
    ['setSecurityGate', () => api.setSecurityGate({ enabled: true, severity: 'high' }), 'PUT', '/api/orchestrator/security-gate', { enabled: true, severity: 'high' }],
    ['saveSettings', () => api.saveSettings({ provider: 'openai', model: 'gpt-5.5' }), 'POST', '/api/agent/settings', { provider: 'openai', model: 'gpt-5.5' }],
  ];

  it.each(cases)('%s', async (_name, call, method, url, body) => {
    await call();
    const seen = backend.last();
    expect({ method: seen.method, url: seen.url }).toEqual({ method, url });
    if (body === undefined) expect(seen.body.length).toBe(0);
    else expect(backend.lastJson()).toEqual(body);
  });

  it('builds the raw artifact address without a request', () => {
    expect(api.artifactRawUrl('shop', 'assets/logo 1.png')).toBe(
      'http://127.0.0.1:8005/api/orchestrator/projects/shop/artifact-raw?path=assets%2Flogo+1.png',
    );
  });
});

describe('takeover refusals', () => {
  const cases: Array<[string, Reply, { shown: string; code?: string; hint?: string; stderr?: string }]> = [
    ['detail list', { status: 422, body: { detail: [{ loc: ['body', 'name'] }] } }, { shown: '[{"loc":["body","name"]}]' }],
    ['detail object with everything', { status: 400, body: { detail: { reason: 'clone failed', code: 'git_clone', hint: 'Add a token in Connections', stderr: 'fatal: auth' } } }, { shown: 'clone failed', code: 'git_clone', hint: 'Add a token in Connections', stderr: 'fatal: auth' }],
    ['detail object with error only', { status: 409, body: { detail: { error: 'folder exists' } } }, { shown: 'folder exists' }],
    ['empty reason falls to error', { status: 400, body: { reason: '', error: 'bad repo', code: 'x' } }, { shown: 'bad repo', code: 'x' }],
    ['object without texts', { status: 500, body: { code: 'boom' } }, { shown: '500 Internal Server Error', code: 'boom' }],
    ['detail text', { status: 400, body: { detail: 'name taken' } }, { shown: 'name taken' }],
    ['plain text body', { status: 502, body: 'upstream down' }, { shown: 'upstream down' }],
    ['empty body', { status: 503 }, { shown: '503 Service Unavailable' }],
  ];

  it.each(cases)('%s', async (_name, reply, expected) => {
    backend.reply = reply;
    const error = await api.takeover({ name: 'Legacy', preset: 'auto' }).catch((err: unknown) => err);
    expect(error).toBeInstanceOf(ApiError);
    const refusal = error as ApiError;
    expect(refusal.status).toBe((reply as { status: number }).status);
    // What the takeover dialog shows: the reason, else the status line.
    expect({ shown: refusal.detail || refusal.message, code: refusal.code, hint: refusal.field('hint'), stderr: refusal.field('stderr') }).toEqual({
      code: undefined,
      hint: undefined,
      stderr: undefined,
      ...expected,
    });
  });

  it('posts the parameters as JSON and returns the answer', async () => {
    backend.reply = { status: 200, body: { project: { slug: 'legacy' } } };
    const params = { name: 'Legacy', repo: 'git@example.com:a/legacy.git', path: '/w/legacy', preset: 'auto' };
    await expect(api.takeover(params)).resolves.toEqual({ project: { slug: 'legacy' } });
    expect(backend.last()).toMatchObject({ method: 'POST', url: '/api/orchestrator/projects:takeover' });
    expect(backend.last().headers['content-type']).toBe('application/json');
    expect(backend.lastJson()).toEqual(params);
  });
});
