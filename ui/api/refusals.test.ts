// @vitest-environment node
// Every form of refusal message, as screens show them unchanged, and aborts
// surfacing as aborts whatever stage the request was in.

import { describe, expect, it } from 'vitest';
import { agentApi } from './agentApi';
import { approvalsApi } from './approvalsApi';
import { DecisionError, GateBlockedError } from './errors';
import { orchestratorApi } from './orchestratorApi';
import { projectIntakeApi } from './projectIntakeApi';
import { creationRefusalText } from './refusals';
import { requestEventStream, requestJson, requestJsonDetail, requestResult, requestShort } from './request';
import { delay, useTestBackend, type Reply } from '../testing/recordingBackend';

const backend = useTestBackend();
const prd = () => new File(['# PRD'], 'prd.md', { type: 'text/markdown' });

describe('refusal messages', () => {
  const cases: Array<[string, Reply, () => Promise<unknown>, string]> = [
    // status-and-body
    ['requestJson, 500 with empty body', { status: 500 }, () => requestJson('/api/x'), '500 Internal Server Error: '],
    ['requestJson, text body', { status: 404, body: 'no such project' }, () => requestJson('/api/x'), '404 Not Found: no such project'],
    ['requestJson, JSON body kept whole', { status: 400, body: { detail: 'bad' } }, () => requestJson('/api/x'), '400 Bad Request: {"detail":"bad"}'],
    ['requestJson, body cut off counts as empty', 'cut-body', () => requestJson('/api/x'), '500 Internal Server Error: '],
    ['chat stream refused', { status: 429, body: 'slow down' }, () => agentApi.chat({ thread_id: 't', text: 'hi', project_id: null, language: 'en' }), '429 Too Many Requests: slow down'],
    ['event stream without a body', { status: 204 }, () => requestEventStream('/api/agent/resume', {}), 'no response body'],
    // detail or "HTTP <status>"
    ['requestJsonDetail, 403 with JSON detail', { status: 403, body: { detail: 'forbidden' } }, () => requestJsonDetail('/api/x'), 'forbidden'],
    ['requestJsonDetail, 403 with HTML', { status: 403, body: '<html>Forbidden</html>', headers: { 'Content-Type': 'text/html' } }, () => requestJsonDetail('/api/x'), 'HTTP 403'],
    ['requestJsonDetail, JSON without detail', { status: 500, body: { error: 'x' } }, () => requestJsonDetail('/api/x'), 'HTTP 500'],
    ['requestJsonDetail, detail list as JSON', { status: 422, body: { detail: [{ msg: 'field required' }] } }, () => requestJsonDetail('/api/x'), '[{"msg":"field required"}]'],
    // named operations
    ['PRD import with JSON detail', { status: 400, statusText: 'Bad Request', body: { detail: 'unsupported' } }, () => projectIntakeApi.importPrd('shop', prd()), 'PRD import failed (400 Bad Request): unsupported'],
    ['PRD import with empty body', { status: 400, statusText: 'Bad Request' }, () => projectIntakeApi.importPrd('shop', prd()), 'PRD import failed (400 Bad Request)'],
    ['upload with text body', { status: 413, body: 'too large' }, () => projectIntakeApi.uploadAttachment('shop', prd()), 'upload failed (413 Payload Too Large): too large'],
    ['JSON without detail shown whole', { status: 404, body: { error: 'no gate' } }, () => projectIntakeApi.getGate('shop', 'prd'), 'getGate failed (404 Not Found): {"error":"no gate"}'],
    ['detail object as JSON', { status: 422, body: { detail: { field: 'model' } } }, () => projectIntakeApi.setProjectLlmConfig('shop', { provider: null, deployment: null, model: null, endpoint: null, endpoint_secret_name: null, api_version: null }), 'setProjectLlmConfig failed (422 Unprocessable Entity): {"field":"model"}'],
    ['unreadable body leaves the detail out', 'cut-body', () => projectIntakeApi.clearProjectLlmConfig('shop'), 'clearProjectLlmConfig failed (500 Internal Server Error)'],
    // short form
    ['supportedPrdFormats', { status: 503, body: 'down' }, () => projectIntakeApi.supportedPrdFormats(), 'supportedPrdFormats failed: 503'],
    ['uploadExtensions', { status: 500 }, () => projectIntakeApi.uploadExtensions(), 'uploadExtensions failed: 500'],
    ['reset', { status: 404, body: { detail: 'x' } }, () => agentApi.reset('t1', 'shop'), 'reset failed: 404'],
    ['history', { status: 500 }, () => agentApi.history('t1'), 'history failed: 500'],
    ['short form with status text', { status: 502 }, () => requestShort('/api/agent/status/t1', 'status endpoint failed: ', {}, true), 'status endpoint failed: 502 Bad Gateway'],
  ];

  it.each(cases)('%s', async (_name, reply, call, message) => {
    backend.reply = reply;
    const error = await call().then(
      () => null,
      (err: unknown) => err,
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });

  it('passes network failures and parse errors on unchanged', async () => {
    backend.reply = 'drop';
    await expect(requestJson('/api/x')).rejects.toThrow(TypeError);
    backend.reply = { status: 200, body: 'not json' };
    await expect(requestJson('/api/x')).rejects.toThrow(SyntaxError);
    await expect(requestJsonDetail('/api/x')).rejects.toThrow(SyntaxError);
  });
});

describe('refused decisions keep the backend\'s reason and code apart from the message', () => {
  const resume = () => agentApi.resume({ thread_id: 't', resume_value: { approved: true, interrupt_id: 'i1' }, project_id: 'shop', language: 'en' });
  const superseded = { detail: 'the architecture approval waits now', code: 'superseded', open_interrupt_id: 'i2' };
  const cases: Array<[string, Reply, () => Promise<unknown>, object]> = [
    ['gate approval refused by role', { status: 403, body: { detail: 'business may not decide architecture', code: 'forbidden' } }, () => orchestratorApi.approveGate('shop', 'architecture', { role: 'business' }),
      { name: 'DecisionError', status: 403, code: 'forbidden', detail: 'business may not decide architecture', message: '403 Forbidden: {"detail":"business may not decide architecture","code":"forbidden"}' }],
    ['gate approval for a superseded request is no blocked gate', { status: 409, body: superseded }, () => orchestratorApi.approveGate('shop', 'prd'),
      { name: 'DecisionError', status: 409, code: 'superseded', detail: 'the architecture approval waits now', openInterruptId: 'i2' }],
    ['gate approval blocked by the scan', { status: 409, body: { detail: '1 high finding', code: 'security_blocked' } }, () => orchestratorApi.approveGate('shop', 'security'),
      { name: 'GateBlockedError', status: 409, code: 'security_blocked', reason: '1 high finding', detail: '1 high finding' }],
    ['gate approval with an HTML refusal', { status: 502, body: '<html>bad gateway</html>' }, () => orchestratorApi.approveGate('shop', 'prd'),
      { name: 'DecisionError', status: 502, code: null, detail: '502 Bad Gateway: <html>bad gateway</html>' }],
    ['resume of a superseded interrupt', { status: 409, body: superseded }, resume,
      { name: 'DecisionError', status: 409, code: 'superseded', openInterruptId: 'i2', message: `409 Conflict: ${JSON.stringify(superseded)}` }],
    ['resume without an interrupt id', { status: 422, body: { detail: 'resume_value.interrupt_id required', code: 'invalid' } }, resume,
      { name: 'DecisionError', status: 422, detail: 'resume_value.interrupt_id required' }],
    ['inbox decision made elsewhere first', { status: 409, body: { detail: 'already approved by Ada', code: 'already_decided' } }, () => approvalsApi.approve('a1'),
      { name: 'DecisionError', status: 409, code: 'already_decided', message: 'already approved by Ada' }],
    ['inbox decision without a detail', { status: 403, body: '<html>no</html>' }, () => approvalsApi.reject('a1'),
      { name: 'DecisionError', status: 403, code: null, message: 'HTTP 403', detail: 'HTTP 403' }],
  ];

  it.each(cases)('%s', async (_name, reply, call, fields) => {
    backend.reply = reply;
    const error = await call().then(() => null, (err: unknown) => err);
    expect(error).toBeInstanceOf(DecisionError);
    expect(error instanceof GateBlockedError).toBe((fields as { name: string }).name === 'GateBlockedError');
    expect(error).toMatchObject(fields);
  });
});

describe('aborts', () => {
  // 'hang' aborts before any answer; 'stall-body' after a refusal's head
  // arrived, while its body is being read for the message.
  const calls: Array<[string, (signal: AbortSignal) => Promise<unknown>]> = [
    ['requestJson', (signal) => requestJson('/api/x', { signal })],
    ['requestJsonDetail', (signal) => requestJsonDetail('/api/x', { signal })],
    ['requestResult', (signal) => requestResult('/api/x', { signal })],
    ['named operation', (signal) => projectIntakeApi.getGate('shop', 'prd', signal)],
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

describe('project creation refusal text', () => {
  it.each([
    ['{"detail":{"reason":"folder exists","error":"x"}}', 'folder exists'],
    ['{"detail":{"error":"git not found on PATH"}}', 'git not found on PATH'],
    ['{"detail":"bad name"}', 'bad name'],
    ['{"detail":""}', 'HTTP 400'],
    ['{"error":"top-level"}', 'top-level'],
    ['"just text"', 'just text'],
    ['<html>oops</html>', 'HTTP 400'],
  ])('%j → %j', (body, text) => expect(creationRefusalText(400, body)).toBe(text));
});
