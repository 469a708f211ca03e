// @vitest-environment node

import { afterEach, describe, expect, it, vi } from 'vitest';
import { request } from './request';
import { authApi } from './authApi';
import { delay, useTestBackend, type Reply } from '../testing/recordingBackend';

const backend = useTestBackend();

describe('request', () => {
  it('sends a text body as JSON unless told otherwise, and adds nothing to a request without one', async () => {
    await request('/api/x', { method: 'POST', body: '{}', headers: { 'X-Extra': '1' } });
    expect(backend.last().headers).toMatchObject({ 'content-type': 'application/json', 'x-extra': '1' });

    await request('/api/x', { method: 'POST', body: 'a=1', headers: { 'content-type': 'text/plain' } });
    expect(backend.last().headers['content-type']).toBe('text/plain');

    await request('/api/x');
    expect(backend.last()).toMatchObject({ method: 'GET' });
    expect(backend.last().headers['content-type']).toBeUndefined();
  });

  it('parses the answer, and an empty success as no answer', async () => {
    backend.reply = { status: 200, body: { a: 1 } };
    await expect(request('/api/x')).resolves.toEqual({ a: 1 });
    backend.reply = { status: 200, body: '' };
    await expect(request('/api/x')).resolves.toBeUndefined();
  });
});

describe('a request with a time limit', () => {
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
    ['HTTP error', { status: 401, body: 'no session' }, LIMIT, { rejects: { name: 'ApiError', message: '401 Unauthorized: no session' } }],
    ['network error', 'drop', LIMIT, { rejects: { name: 'TypeError' } }],
    ['time limit', 'hang', 37, { rejects: { name: 'AbortError' } }],
  ];

  it.each(outcomes)('cleans up after %s', async (_name, reply, limit, outcome) => {
    backend.reply = reply;
    const caller = new AbortController();
    const watcher = watch(caller.signal);
    const pending = request('/api/auth/status', { signal: caller.signal, timeoutMs: limit });
    if (outcome.rejects) await expect(pending).rejects.toMatchObject(outcome.rejects);
    else await expect(pending).resolves.toEqual(outcome.resolves);
    watcher.expectCleanedUp(limit);
  });

  it('cleans up after the caller aborts, failing with the abort', async () => {
    backend.reply = 'hang';
    const caller = new AbortController();
    const watcher = watch(caller.signal);
    const pending = request('/api/auth/poll', { method: 'POST', signal: caller.signal, timeoutMs: LIMIT });
    await backend.nextRequest();
    caller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    watcher.expectCleanedUp(LIMIT);
  });

  it('stops at once for an already-aborted signal, sending nothing', async () => {
    const caller = new AbortController();
    caller.abort();
    const add = vi.spyOn(caller.signal, 'addEventListener');
    await expect(request('/api/auth/status', { signal: caller.signal, timeoutMs: LIMIT })).rejects.toMatchObject({
      name: 'AbortError',
    });
    await delay(20);
    expect(backend.seen).toEqual([]);
    expect(add).not.toHaveBeenCalled();
  });

  it('cuts sign-in requests off after 5000 ms', async () => {
    const setTimer = vi.spyOn(globalThis, 'setTimeout');
    await authApi.status();
    expect(setTimer.mock.calls.some((call) => call[1] === 5000)).toBe(true);
  });
});
