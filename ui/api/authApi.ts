// Sign-in requests. Each is cut off after 5 seconds (`requestJsonWithTimeout`)
// and fails with "<status> <status text>: <body>" when refused. The browser
// round trip that strings them together is the sign-in client's (account).

import { requestJsonWithTimeout } from './request';
import type { AuthPollReply, AuthProvider, AuthStartReply, AuthStatus } from './types/account';

function post<T>(path: string, body: unknown, signal: AbortSignal | undefined): Promise<T> {
  return requestJsonWithTimeout<T>(path, { method: 'POST', body: JSON.stringify(body), signal });
}

export const authApi = {
  status: (signal?: AbortSignal) => requestJsonWithTimeout<AuthStatus>('/api/auth/status', { signal }),

  /** The answer is ignored. */
  signOut: async (signal?: AbortSignal): Promise<void> => {
    try {
      await post<unknown>('/api/auth/signout', undefined, signal);
    } catch (error) {
      // The answer is not used, so an empty or non-JSON success body is no failure.
      if (!(error instanceof SyntaxError)) throw error;
    }
  },

  /** Begins an attempt; `invite_token` goes along only when given. */
  start: (provider: AuthProvider, inviteToken: string | undefined, signal?: AbortSignal) =>
    post<AuthStartReply>('/api/auth/start', inviteToken ? { provider, invite_token: inviteToken } : { provider }, signal),

  poll: (state: string, signal?: AbortSignal) => post<AuthPollReply>('/api/auth/poll', { state }, signal),
};
