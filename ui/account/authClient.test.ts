import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTelemetryEnabledForTests } from '../telemetry';
import { clients, resetClients } from '../testing/telemetryClients';
import { createAuthClient } from './authClient';
import { settleWithFakeTime, useRoutedBackend } from '../testing/routedBackend';
import type { AuthStatus } from './types';

vi.mock('../telemetry/clients', () => import('../testing/telemetryClients'));

const backend = useRoutedBackend();
const opened: string[] = [];
const client = createAuthClient({ openUrl: async (url) => void opened.push(url) });

const ANA: AuthStatus = {
  signed_in: true,
  user: { user_id: 'u-17', email: 'ana@example.com', display_name: 'Ana', roles: ['developer'] },
};
const START = { authorize_url: 'http://127.0.0.1:8005/auth/local?state=st-9', state: 'st-9' };

beforeEach(() => {
  vi.stubEnv('KESTROVA_OFFLINE', '');
  vi.stubEnv('KESTROVA_TELEMETRY', '');
  vi.stubEnv('KESTROVA_POSTHOG_KEY', 'phc_test_key');
  setTelemetryEnabledForTests(true);
  resetClients();
  opened.length = 0;
  backend.on('POST', '/api/auth/start', { body: START });
  backend.on('GET', '/api/auth/status', { body: ANA });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

/** The usage events recorded so far (they are sent after a few promise turns). */
async function events() {
  await backend.whenIdle();
  return clients.events.map(({ name, properties }) => ({ name, properties }));
}

const polls = () => backend.requests('POST', '/api/auth/poll');

/** Answers the polls in turn; the last answer repeats. */
function pollAnswers(...answers: unknown[]) {
  let index = 0;
  backend.on('POST', '/api/auth/poll', () => ({ body: answers[Math.min(index++, answers.length - 1)] }));
}

describe('status and sign-out', () => {
  it('reads the status and reports a refusal as status, text and body', async () => {
    await expect(client.status()).resolves.toEqual(ANA);
    backend.on('GET', '/api/auth/status', { status: 503, statusText: 'Service Unavailable', body: 'starting' });
    await expect(client.status()).rejects.toThrow('503 Service Unavailable: starting');
  });

  it('signs out with an empty POST, whatever the success answer holds', async () => {
    backend.on('POST', '/api/auth/signout', { status: 204 });
    await expect(client.signOut()).resolves.toBeUndefined();
    expect(backend.requests('POST', '/api/auth/signout')).toMatchObject([{ body: undefined }]);
    backend.on('POST', '/api/auth/signout', { status: 500, statusText: 'Internal Server Error', body: 'db locked' });
    await expect(client.signOut()).rejects.toThrow('500 Internal Server Error: db locked');
  });
});

describe('signIn', () => {
  it.each([
    ['no invite code', undefined, { provider: 'github' }],
    ['an invite code of blanks', '   ', { provider: 'github' }],
    ['an invite code', ' inv_8f2 ', { provider: 'github', invite_token: 'inv_8f2' }],
  ])('starts with %s', async (_case, inviteCode, body) => {
    pollAnswers({ status: 'signed_in' });
    await client.signIn({ provider: 'github', inviteCode });
    expect(backend.requests('POST', '/api/auth/start').map((r) => r.body)).toEqual([body]);
  });

  it.each([
    ['start', () => backend.on('POST', '/api/auth/start', { status: 429, statusText: 'Too Many Requests', body: 'slow down' }), '429 Too Many Requests: slow down'],
    ['poll', () => backend.on('POST', '/api/auth/poll', { status: 500, statusText: 'Internal Server Error', body: 'boom' }), '500 Internal Server Error: boom'],
  ])('ends with the error of a failed %s request, recording nothing', async (_step, arrange, message) => {
    arrange();
    await expect(client.signIn({ provider: 'google' })).rejects.toThrow(message);
    expect(await events()).toEqual([]);
  });

  describe('poll loop', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    });

    it('opens the address, polls with the state every 1.5 s and returns a fresh status once signed in', async () => {
      pollAnswers({ status: 'pending' }, { status: 'pending' }, { status: 'signed_in' });
      const outcome = await settleWithFakeTime(backend, client.signIn({ provider: 'github' }));

      expect(outcome).toEqual({ status: 'fulfilled', value: ANA });
      expect(opened).toEqual([START.authorize_url]);
      expect(polls().map((r) => r.body)).toEqual([{ state: 'st-9' }, { state: 'st-9' }, { state: 'st-9' }]);
      const times = polls().map((r) => r.at);
      expect(times.slice(1).map((at, i) => at - times[i]!)).toEqual([1500, 1500]);
      expect(backend.requests('GET', '/api/auth/status')).toHaveLength(1);
      expect(await events()).toEqual([]);
    });

    it('on a provider error returns the status as signed out and records the first 200 characters', async () => {
      const error = 'access_denied: ' + 'x'.repeat(300);
      pollAnswers({ status: 'pending' }, { status: 'error', error });
      const outcome = await settleWithFakeTime(backend, client.signIn({ provider: 'google' }));

      // The status still says signed in (another window, say); this attempt did not sign in.
      expect(outcome).toEqual({ status: 'fulfilled', value: { ...ANA, signed_in: false } });
      expect(await events()).toEqual([
        { name: 'oauth_failed', properties: { provider: 'google', reason: 'poll_error', code: error.slice(0, 200) } },
      ]);
    });

    it('gives up 300 s after opening the browser and returns whatever the status says', async () => {
      pollAnswers({ status: 'pending' });
      const began = Date.now();
      const outcome = await settleWithFakeTime(backend, client.signIn({ provider: 'github' }));

      expect(outcome).toEqual({ status: 'fulfilled', value: ANA });
      // Polls at 0, 1.5, …, 298.5 s; the status is read when 300 s have passed.
      expect(polls()).toHaveLength(200);
      expect(polls().at(-1)!.at - began).toBe(298_500);
      expect(backend.requests('GET', '/api/auth/status')[0]!.at - began).toBe(300_000);
      expect(await events()).toEqual([{ name: 'oauth_failed', properties: { provider: 'github', reason: 'timeout' } }]);
    });

    it.each([
      ['while waiting between polls', { body: { status: 'pending' } }],
      ['while a poll is on the wire', 'hang' as const],
    ])('cancelled %s: fails with an abort error at once and records aborted', async (_when, reply) => {
      backend.on('POST', '/api/auth/poll', reply);
      const controller = new AbortController();
      const attempt = client.signIn({ provider: 'github', signal: controller.signal });
      // No fake time passes: the cancel alone has to end the wait or the request.
      while (polls().length === 0) await backend.whenIdle();
      await backend.whenIdle();
      controller.abort();

      await expect(attempt).rejects.toMatchObject({ name: 'AbortError', message: 'The sign-in was cancelled.' });
      expect(polls()).toHaveLength(1);
      expect(await events()).toEqual([{ name: 'oauth_failed', properties: { provider: 'github', reason: 'aborted' } }]);
    });

    it('a poll that does not answer within 5 s fails the attempt without counting as a cancel', async () => {
      backend.on('POST', '/api/auth/poll', 'hang');
      const outcome = await settleWithFakeTime(backend, client.signIn({ provider: 'github' }));

      expect(outcome.status).toBe('rejected');
      expect((outcome as PromiseRejectedResult).reason).toMatchObject({
        name: 'AbortError',
        message: 'request timed out after 5000 ms',
      });
      expect(await events()).toEqual([]);
    });
  });
});
