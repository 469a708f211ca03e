// @vitest-environment node
// Every refusal is one `ApiError` whichever road it took: the backend's
// reason, code and further fields kept apart from the message, and aborts
// surfacing as aborts whatever stage the request was in.

import { describe, expect, it } from 'vitest';
import { agentApi } from './agentApi';
import { approvalsApi } from './approvalsApi';
import { ApiError, gateBlockedReason } from './errors';
import { orchestratorApi } from './orchestratorApi';
import { projectIntakeApi } from './projectIntakeApi';
import { request, requestEventStream } from './request';
import { delay, useTestBackend, type Reply } from '../testing/recordingBackend';

const backend = useTestBackend();
const prd = () => new File(['# PRD'], 'prd.md', { type: 'text/markdown' });
const resume = () => agentApi.resume({ thread_id: 't', resume_value: { approved: true, interrupt_id: 'i1' }, project_id: 'shop', language: 'en' });
const failureOf = (call: () => Promise<unknown>) => call().then(() => null, (err: unknown) => err);

describe('refusals', () => {
  const superseded = { detail: 'the architecture approval waits now', code: 'superseded', open_interrupt_id: 'i2' };
  const cases: Array<[string, Reply, () => Promise<unknown>, { message: string; detail: string; code?: string }]> = [
    ['empty body', { status: 500 }, () => request('/api/x'), { message: '500 Internal Server Error', detail: '' }],
    ['text body', { status: 404, body: 'no such project' }, () => request('/api/x'), { message: '404 Not Found: no such project', detail: 'no such project' }],
    ['text detail', { status: 400, body: { detail: 'bad' } }, () => request('/api/x'), { message: '400 Bad Request: bad', detail: 'bad' }],
    ['body cut off counts as empty', 'cut-body', () => request('/api/x'), { message: '500 Internal Server Error', detail: '' }],
    ['detail list as JSON', { status: 422, body: { detail: [{ msg: 'field required' }] } }, () => approvalsApi.listPending(), { message: '422 Unprocessable Entity: [{"msg":"field required"}]', detail: '[{"msg":"field required"}]' }],
    ['detail object by its reason, code inside', { status: 400, body: { detail: { reason: 'clone failed', code: 'git_clone' } } }, () => orchestratorApi.takeover({ name: 'A', preset: 'auto' }), { message: '400 Bad Request: clone failed', detail: 'clone failed', code: 'git_clone' }],
    ['detail object by its error', { status: 409, body: { detail: { error: 'folder exists' } } }, () => orchestratorApi.takeover({ name: 'A', preset: 'auto' }), { message: '409 Conflict: folder exists', detail: 'folder exists' }],
    ['object without texts', { status: 500, body: { code: 'boom' } }, () => request('/api/x'), { message: '500 Internal Server Error', detail: '', code: 'boom' }],
    ['chat stream', { status: 429, body: 'slow down' }, () => agentApi.chat({ thread_id: 't', text: 'hi', project_id: null, language: 'en' }), { message: '429 Too Many Requests: slow down', detail: 'slow down' }],
    ['resume of a superseded interrupt', { status: 409, body: superseded }, resume, { message: '409 Conflict: the architecture approval waits now', detail: 'the architecture approval waits now', code: 'superseded' }],
    ['gate approval refused by role', { status: 403, body: { detail: 'business may not decide architecture', code: 'forbidden' } }, () => orchestratorApi.approveGate('shop', 'architecture', { role: 'business' }), { message: '403 Forbidden: business may not decide architecture', detail: 'business may not decide architecture', code: 'forbidden' }],
    ['inbox decision made elsewhere first', { status: 409, body: { detail: 'already approved by Ada', code: 'already_decided' } }, () => approvalsApi.approve('a1'), { message: '409 Conflict: already approved by Ada', detail: 'already approved by Ada', code: 'already_decided' }],
    ['multipart upload', { status: 413, body: 'too large' }, () => projectIntakeApi.uploadAttachment('shop', prd()), { message: '413 Payload Too Large: too large', detail: 'too large' }],
    ['PRD import', { status: 400, body: { detail: 'unsupported' } }, () => projectIntakeApi.importPrd('shop', prd()), { message: '400 Bad Request: unsupported', detail: 'unsupported' }],
    ['history', { status: 500 }, () => agentApi.history('t1'), { message: '500 Internal Server Error', detail: '' }],
  ];

  it.each(cases)('%s', async (_name, reply, call, expected) => {
    backend.reply = reply;
    const error = await failureOf(call);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', status: (reply as { status?: number }).status ?? 500, ...expected });
    if (expected.code === undefined) expect((error as ApiError).code).toBeUndefined();
  });

  it('keeps the further fields a caller reads', async () => {
    backend.reply = { status: 409, body: { detail: 'the architecture approval waits now', code: 'superseded', open_interrupt_id: 'i2' } };
    expect(((await failureOf(resume)) as ApiError).field('open_interrupt_id')).toBe('i2');
    backend.reply = { status: 400, body: { detail: { reason: 'clone failed', hint: 'Add a token in Connections', stderr: 'fatal: auth' } } };
    const takeover = (await failureOf(() => orchestratorApi.takeover({ name: 'A', preset: 'auto' }))) as ApiError;
    expect([takeover.field('hint'), takeover.field('stderr'), takeover.field('missing')]).toEqual(['Add a token in Connections', 'fatal: auth', undefined]);
  });

  it('passes network failures, parse errors and a bodiless stream on as they are', async () => {
    backend.reply = 'drop';
    await expect(request('/api/x')).rejects.toThrow(TypeError);
    backend.reply = { status: 200, body: 'not json' };
    await expect(request('/api/x')).rejects.toThrow(SyntaxError);
    backend.reply = { status: 204 };
    await expect(requestEventStream('/api/agent/resume', {})).rejects.toThrow('no response body');
  });
});

describe('a blocked security gate', () => {
  const cases: Array<[string, Reply, string | null]> = [
    ['409 with text detail', { status: 409, body: { detail: '2 critical findings', code: 'security_blocked' } }, '2 critical findings'],
    ['409 with a detail object', { status: 409, body: { detail: { findings: 2 } } }, 'security gate blocked'],
    ['409 for a superseded request', { status: 409, body: { detail: 'a newer request waits', code: 'superseded' } }, null],
    ['409 for a decided request', { status: 409, body: { detail: 'decided', code: 'already_decided' } }, null],
    ['409 before the phase', { status: 409, body: { detail: 'not yet', code: 'phase_not_reached' } }, null],
    ['another refusal', { status: 500, body: 'db locked' }, null],
  ];

  it.each(cases)('%s', async (_name, reply, reason) => {
    backend.reply = reply;
    expect(gateBlockedReason(await failureOf(() => orchestratorApi.approveGate('shop', 'security')))).toBe(reason);
  });

  it('is never read from a failure that is no refusal', () => {
    expect(gateBlockedReason(new TypeError('fetch failed'))).toBeNull();
  });
});

describe('aborts', () => {
  // 'hang' aborts before any answer; 'stall-body' after a refusal's head
  // arrived, while its body is being read.
  const calls: Array<[string, (signal: AbortSignal) => Promise<unknown>]> = [
    ['request', (signal) => request('/api/x', { signal })],
    ['request with a time limit', (signal) => request('/api/x', { signal, timeoutMs: 60_000 })],
    ['project intake', (signal) => projectIntakeApi.getGate('shop', 'prd', signal)],
    ['takeover', (signal) => orchestratorApi.takeover({ name: 'A', preset: 'auto' }, signal)],
    ['gate approval', (signal) => orchestratorApi.approveGate('shop', 'prd', {}, signal)],
    ['event stream', (signal) => agentApi.chat({ thread_id: 't', text: 'hi', project_id: null, language: 'en' }, signal)],
  ];
  const cases = (['hang', 'stall-body'] as const).flatMap((reply) =>
    calls.map(([name, call]) => [`${name}, ${reply}`, reply, call] as const),
  );

  it.each(cases)('%s', async (_name, reply, call) => {
    backend.reply = reply;
    const controller = new AbortController();
    const arrived = backend.nextRequest();
    const pending = call(controller.signal).then(
      () => null,
      (err: unknown) => err,
    );
    await arrived;
    await delay(30);
    controller.abort();
    expect(await pending).toMatchObject({ name: 'AbortError' });
  });
});
