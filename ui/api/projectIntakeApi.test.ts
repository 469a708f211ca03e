// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { projectIntakeApi as api } from './projectIntakeApi';
import { useTestBackend, type SeenRequest } from '../testing/recordingBackend';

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
