// @vitest-environment node

import { afterEach, describe, expect, it, vi } from 'vitest';
import { requestJson, requestJsonDetail, requestJsonWithTimeout, requestResult } from './request';
import { delay, useTestBackend, type Reply } from '../testing/recordingBackend';

const backend = useTestBackend();

describe('headers', () => {
  it('requestJson always sends JSON Content-Type and lets the caller override it', async () => {
    await requestJson('/api/x');
    expect(backend.last().headers['content-type']).toBe('application/json');

    await requestJson('/api/x', { method: 'POST', body: 'a=1', headers: { 'content-type': 'text/plain', 'X-Extra': '1' } });
    expect(backend.last().headers).toMatchObject({ 'content-type': 'text/plain', 'x-extra': '1' });
  });

  it('requestJsonDetail adds nothing of its own', async () => {
    await requestJsonDetail('/api/x');
    expect(backend.last()).toMatchObject({ method: 'GET' });
    expect(backend.last().headers['content-type']).toBeUndefined();
  });

  it('requestResult asks for JSON both ways', async () => {
    await requestResult('/api/x', { method: 'PUT', body: '{}', headers: { 'X-Extra': '1' } });
    expect(backend.last().headers).toMatchObject({
      'content-type': 'application/json',
      accept: 'application/json',
      'x-extra': '1',
    });
  });
});

describe('requestResult', () => {
  const cases: Array<[string, Reply, object]> = [
    ['parsed success', { status: 200, body: { a: 1 } }, { ok: true, data: { a: 1 } }],
    ['empty success has no data', { status: 200, body: '' }, { ok: true }],
    ['refusal with body text', { status: 422, body: 'language unsupported' }, { ok: false, status: 422, message: 'language unsupported' }],
    ['refusal with empty body gives the status', { status: 500 }, { ok: false, status: 500, message: '500' }],
    ['success that is not JSON', { status: 200, body: 'hello' }, { ok: false, status: 0 }],
    ['no answer', 'drop', { ok: false, status: 0, message: 'fetch failed' }],
  ];

  it.each(cases)('%s', async (_name, reply, expected) => {
    backend.reply = reply;
    const result = await requestResult('/api/account/preferences');
    expect(result).toMatchObject(expected);
    if (result.ok) expect(Object.keys(result)).toEqual(Object.keys(expected));
    else expect(result.message).not.toBe('');
  });
});

describe('requestJsonWithTimeout', () => {
  // An odd limit so our timer is told apart from any the HTTP stack sets.
  const LIMIT = 4321;

  function watch(signal: AbortSignal) {
    const setTimer = vi.spyOn(globalThis, 'setTimeout');
    const clearTimer = vi.spyOn(globalThis, 'clearTimeout');
    const add = vi.spyOn(signal, 'addEventListener');
    const remove = vi.spyOn(signal, 'removeEventListener');
    return {
      expectCleanedUp(limit: number) {
        const index = setTimer.mock.calls.findIndex((call) => call[1] === limit);
        expect(index).toBeGreaterThanOrEqual(0);
        expect(clearTimer).toHaveBeenCalledWith(setTimer.mock.results[index]?.value);
        expect(add).toHaveBeenCalledOnce();
        const [type, listener] = add.mock.calls[0] ?? [];
        expect(remove).toHaveBeenCalledWith(type, listener);
      },
    };
  }

  afterEach(() => vi.restoreAllMocks());

  const outcomes: Array<[string, Reply, number, { resolves?: unknown; rejects?: object }]> = [
    ['success', { status: 200, body: { signed_in: true } }, LIMIT, { resolves: { signed_in: true } }],
    ['HTTP error', { status: 401, body: 'no session' }, LIMIT, { rejects: { message: '401 Unauthorized: no session' } }],
    ['network error', 'drop', LIMIT, { rejects: { name: 'TypeError' } }],
    ['time limit', 'hang', 37, { rejects: { name: 'AbortError' } }],
  ];

  it.each(outcomes)('cleans up after %s', async (_name, reply, limit, outcome) => {
    backend.reply = reply;
    const caller = new AbortController();
    const watcher = watch(caller.signal);
    const request = requestJsonWithTimeout('/api/auth/status', { signal: caller.signal, timeoutMs: limit });
    if (outcome.rejects) await expect(request).rejects.toMatchObject(outcome.rejects);
    else await expect(request).resolves.toEqual(outcome.resolves);
    watcher.expectCleanedUp(limit);
  });

  it('cleans up after the caller aborts, failing with the abort', async () => {
    backend.reply = 'hang';
    const caller = new AbortController();
    const watcher = watch(caller.signal);
    const request = requestJsonWithTimeout('/api/auth/poll', { method: 'POST', signal: caller.signal, timeoutMs: LIMIT });
    await backend.nextRequest();
    caller.abort();
    await expect(request).rejects.toMatchObject({ name: 'AbortError' });
    watcher.expectCleanedUp(LIMIT);
  });

  it('stops at once for an already-aborted signal, sending nothing', async () => {
    const caller = new AbortController();
    caller.abort();
    const add = vi.spyOn(caller.signal, 'addEventListener');
    await expect(requestJsonWithTimeout('/api/auth/status', { signal: caller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    await delay(20);
    expect(backend.seen).toEqual([]);
    expect(add).not.toHaveBeenCalled();
  });

  it('applies the 5000 ms limit by default', async () => {
    const setTimer = vi.spyOn(globalThis, 'setTimeout');
    await requestJsonWithTimeout('/api/auth/status');
    expect(setTimer.mock.calls.some((call) => call[1] === 5000)).toBe(true);
  });
});
