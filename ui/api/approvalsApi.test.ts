// @vitest-environment node

import { expect, it } from 'vitest';
import { approvalsApi } from './approvalsApi';
import { useTestBackend } from '../testing/recordingBackend';

const backend = useTestBackend();

it.each([
  ['approve without a note', () => approvalsApi.approve('a1'), 'POST', '/api/auth/approvals/a1/approve', {}],
  ['reject with a note', () => approvalsApi.reject('a1', 'Needs tests'), 'POST', '/api/auth/approvals/a1/reject', { note: 'Needs tests' }],
  ['reject with an empty note', () => approvalsApi.reject('a1', ''), 'POST', '/api/auth/approvals/a1/reject', {}],
  ['dismiss', () => approvalsApi.dismiss('a1'), 'PATCH', '/api/auth/approvals/a1/dismiss', {}],
])('%s', async (_name, call, method, url, body) => {
  await call();
  expect(backend.last().method).toBe(method);
  expect(backend.last().url).toBe(url);
  expect(backend.last().headers['content-type']).toBe('application/json');
  expect(backend.lastJson()).toEqual(body);
});

it.each([
  ['list pending', () => approvalsApi.listPending(), '/api/auth/approvals/pending'],
  ['get one, the id as it is', () => approvalsApi.get('a/b%20'), '/api/auth/approvals/a/b%20'],
])('%s is a plain GET', async (_name, call, url) => {
  await call();
  expect(backend.last()).toMatchObject({ method: 'GET', url });
  expect(backend.last().headers['content-type']).toBeUndefined();
});

it.each([
  [{ status: 403, body: { detail: 'you may not approve your own request' } }, 'you may not approve your own request'],
  [{ status: 409, body: '<html>conflict</html>' }, '409 Conflict: <html>conflict</html>'],
])('a refusal fails with its status and reason', async (reply, message) => {
  backend.reply = reply;
  await expect(approvalsApi.get('a1')).rejects.toThrow(message);
});

it('a refusal of a decision fails with its detail', async () => {
  backend.reply = { status: 403, body: { detail: 'you may not approve your own request' } };
  await expect(approvalsApi.approve('a1')).rejects.toThrow('you may not approve your own request');
});
