// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { projectIntakeApi as api } from './projectIntakeApi';
import { useTestBackend, type Reply, type SeenRequest } from '../testing/recordingBackend';

const backend = useTestBackend();

/** The multipart fields as the backend parses them; files as "name (type): text". */
async function formFields(request: SeenRequest): Promise<Record<string, string>> {
  const form = await new Response(new Uint8Array(request.body), {
    headers: { 'content-type': request.headers['content-type'] ?? '' },
  }).formData();
  const fields: Record<string, string> = {};
  for (const [name, value] of form) {
    fields[name] = typeof value === 'string' ? value : `${value.name} (${value.type}): ${await value.text()}`;
  }
  return fields;
}

const doc = () => new File(['# Shop PRD'], 'shop prd.md', { type: 'text/markdown' });

describe('multipart operations', () => {
  const cases: Array<[string, () => Promise<unknown>, string, Record<string, string>]> = [
    ['PRD import with defaults', () => api.importPrd('my shop', doc()), '/api/orchestrator/projects/my%20shop/prd:import', { mode: 'replace', auto_approve: 'false' }],
    ['PRD import merging', () => api.importPrd('shop', doc(), { mode: 'merge', autoApprove: true }), '/api/orchestrator/projects/shop/prd:import', { mode: 'merge', auto_approve: 'true' }],
    ['attachment upload', () => api.uploadAttachment('shop', doc()), '/api/orchestrator/projects/shop/uploads', { purpose: 'attachment' }],
    ['upload as PRD', () => api.uploadAttachment('shop', doc(), { purpose: 'prd' }), '/api/orchestrator/projects/shop/uploads', { purpose: 'prd', mode: 'replace', auto_approve: 'false' }],
  ];

  it.each(cases)('%s', async (_name, call, url, fields) => {
    backend.reply = { status: 200, body: { mode: 'replace', phase: { status: 'in_review' } } };
    await call();
    const seen = backend.last();
    expect({ method: seen.method, url: seen.url }).toEqual({ method: 'POST', url });
    expect(seen.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(await formFields(seen)).toEqual({ file: 'shop prd.md (text/markdown): # Shop PRD', ...fields });
  });

  it('hands back the answer', async () => {
    backend.reply = { status: 200, body: { rel_path: 'uploads/shop prd.md' } };
    await expect(api.uploadAttachment('shop', doc())).resolves.toEqual({ rel_path: 'uploads/shop prd.md' });
  });
});

describe('request addresses', () => {
  const P = '/api/orchestrator/projects';
  const cases: Array<[string, () => Promise<unknown>, string, string, unknown?]> = [
    ['getGate', () => api.getGate('a b', 'ux/design'), 'GET', `${P}/a%20b/gates/ux%2Fdesign`],
    ['approveGate with defaults', () => api.approveGate('shop', 'prd'), 'POST', `${P}/shop/gates/prd/approve`, { role: 'architect' }],
    ['approveGate with every field', () => api.approveGate('shop', 'prd', { role: 'business', notes: 'ok', user: 'u1', artifactPath: '_bmad-output/prd.md' }), 'POST', `${P}/shop/gates/prd/approve`, { role: 'business', notes: 'ok', user: 'u1', artifact_path: '_bmad-output/prd.md' }],
    ['pushToTracker', () => api.pushToTracker('shop', { epics: [1] }), 'POST', `${P}/shop/tracker:push`, { epics: [1] }],
    ['getTrackerSync', () => api.getTrackerSync('a/b'), 'GET', `${P}/a%2Fb/tracker:sync`],
    ['getProjectLlmConfig', () => api.getProjectLlmConfig('shop'), 'GET', `${P}/shop/llm`],
    ['clearProjectLlmConfig', () => api.clearProjectLlmConfig('shop'), 'DELETE', `${P}/shop/llm`],
    ['supportedPrdFormats', () => api.supportedPrdFormats(), 'GET', '/api/orchestrator/prd-import/supported'],
    ['uploadExtensions', () => api.uploadExtensions(), 'GET', '/api/orchestrator/uploads/extensions'],
  ];

  it.each(cases)('%s', async (_name, call, method, url, body) => {
    await call();
    const seen = backend.last();
    expect({ method: seen.method, url: seen.url }).toEqual({ method, url });
    if (body === undefined) expect(seen.body.length).toBe(0);
    else expect(backend.lastJson()).toEqual(body);
  });
});

describe('model-provider operations fail in their own words', () => {
  const update = { provider: 'openai', deployment: null, model: 'gpt-5.5', endpoint: null, endpoint_secret_name: null, api_version: null };
  const cases: Array<[string, () => Promise<unknown>, Reply, string]> = [
    ['a JSON detail', () => api.getProjectLlmConfig('shop'), { status: 404, body: { detail: 'no such project' } }, 'getProjectLlmConfig failed (404 Not Found): no such project'],
    ['JSON without detail', () => api.setProjectLlmConfig('shop', update), { status: 422, body: { error: 'bad' } }, 'setProjectLlmConfig failed (422 Unprocessable Entity): {"error":"bad"}'],
    ['a text body', () => api.clearProjectLlmConfig('shop'), { status: 502, statusText: 'Bad Gateway', body: 'upstream down' }, 'clearProjectLlmConfig failed (502 Bad Gateway): upstream down'],
    ['no body', () => api.clearProjectLlmConfig('shop'), { status: 500 }, 'clearProjectLlmConfig failed (500 Internal Server Error)'],
  ];

  it.each(cases)('%s', async (_name, call, reply, message) => {
    backend.reply = reply;
    await expect(call()).rejects.toThrow(new Error(message));
  });

  it('sends the update as JSON and reads the answer back', async () => {
    backend.reply = { status: 200, body: { configured: true, config: { provider: 'openai' } } };
    await expect(api.getProjectLlmConfig('a b')).resolves.toEqual({ configured: true, config: { provider: 'openai' } });
    expect(backend.last().url).toBe('/api/orchestrator/projects/a%20b/llm');
    backend.reply = { status: 204 };
    await api.setProjectLlmConfig('shop', update);
    expect(backend.last().headers['content-type']).toBe('application/json');
    expect(backend.lastJson()).toEqual(update);
  });
});
