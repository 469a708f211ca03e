// Sign-in requests, each cut off after 5 seconds. The browser round trip
// that strings them together is the sign-in client's (account).

import { request, requestDone } from './request';
import type { AuthPollReply, AuthProvider, AuthStartReply, AuthStatus } from './types/account';

/** Every sign-in request is cut off after this long. */
const SIGN_IN_REQUEST_MS = 5000;

function post<T>(path: string, body: unknown, signal: AbortSignal | undefined): Promise<T> {
  return request<T>(path, { method: 'POST', body: JSON.stringify(body), signal, timeoutMs: SIGN_IN_REQUEST_MS });
}

export const authApi = {
  status: (signal?: AbortSignal) => request<AuthStatus>('/api/auth/status', { signal, timeoutMs: SIGN_IN_REQUEST_MS }),

  /** The answer is not used, so an empty or non-JSON success body is no failure. */
  signOut: (signal?: AbortSignal): Promise<void> =>
    requestDone('/api/auth/signout', { method: 'POST', headers: { 'Content-Type': 'application/json' }, signal, timeoutMs: SIGN_IN_REQUEST_MS }),

  /** Begins an attempt; `invite_token` goes along only when given. */
  start: (provider: AuthProvider, inviteToken: string | undefined, signal?: AbortSignal) =>
    post<AuthStartReply>('/api/auth/start', inviteToken ? { provider, invite_token: inviteToken } : { provider }, signal),

  poll: (state: string, signal?: AbortSignal) => post<AuthPollReply>('/api/auth/poll', { state }, signal),
};
