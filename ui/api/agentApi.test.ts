// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { agentApi as api } from './agentApi';
import { useTestBackend } from '../testing/recordingBackend';

const backend = useTestBackend();

describe('thread requests', () => {
  const cases: Array<[string, () => Promise<unknown>, string, string]> = [
    ['reset in a project', () => api.reset('thread/1 x', 'shop'), 'DELETE', '/api/agent/threads/thread%2F1%20x?project_id=shop'],
    ['reset outside a project', () => api.reset('t1', null), 'DELETE', '/api/agent/threads/t1'],
    ['history in a project', () => api.history('t 1&2', 'shop'), 'GET', '/api/agent/history?thread_id=t+1%262&project_id=shop'],
    ['history outside a project', () => api.history('t1'), 'GET', '/api/agent/history?thread_id=t1'],
  ];

  it.each(cases)('%s', async (_name, call, method, url) => {
    await call();
    expect(backend.last()).toMatchObject({ method, url });
  });
});

describe('reset answers', () => {
  it.each([
    ['204 without a body', { status: 204 }],
    ['200 with text', { status: 200, body: 'cleared' }],
  ])('takes %s as success, since the answer is not used', async (_name, reply) => {
    backend.reply = reply;
    await expect(api.reset('t1', 'shop')).resolves.toBeUndefined();
  });

  it('fails with the refusal', async () => {
    backend.reply = { status: 500, body: { detail: 'boom' } };
    await expect(api.reset('t1', 'shop')).rejects.toMatchObject({ name: 'ApiError', status: 500, detail: 'boom' });
  });
});

describe('event streams', () => {
  it.each([
    ['chat', () => api.chat({ thread_id: 't1', text: 'hi', project_id: 'shop', language: 'es' }), '/api/agent/chat'],
    ['resume', () => api.resume({ thread_id: 't1', resume_value: { approved: false, feedback: 'shorter' }, project_id: null, language: 'en' }), '/api/agent/resume'],
  ] as const)('%s posts JSON and hands back the unread stream', async (_name, open, url) => {
    const frames = 'event: token\ndata: {"text":"Hi"}\n\nevent: done\ndata: {}\n\n';
    backend.reply = { status: 200, body: frames, headers: { 'Content-Type': 'text/event-stream' } };
    const stream = await open();
    expect(await new Response(stream).text()).toBe(frames);

    const seen = backend.last();
    expect(seen).toMatchObject({ method: 'POST', url });
    expect(seen.headers).toMatchObject({ 'content-type': 'application/json', accept: 'text/event-stream' });
    expect(backend.lastJson()).toMatchObject({ thread_id: 't1' });
  });
});
