// Test helper: a sign-in client whose answers the test hands out one by one.

import type { AuthClient, AuthStatus, SignInOptions } from '../account';

interface Pending<T> {
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export interface ScriptedClient extends AuthClient {
  signIns: SignInOptions[];
  /** The oldest unanswered call of each operation. */
  answerSignIn(outcome: AuthStatus | Error): void;
  answerStatus(outcome: AuthStatus | Error): void;
  answerSignOut(outcome?: Error): void;
  pending(): { signIn: number; status: number; signOut: number };
}

export function scriptedClient(): ScriptedClient {
  const queues = { signIn: [] as Pending<AuthStatus>[], status: [] as Pending<AuthStatus>[], signOut: [] as Pending<void>[] };
  const signIns: SignInOptions[] = [];

  function wait<T>(queue: Pending<T>[], signal?: AbortSignal): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      queue.push({ resolve, reject });
      signal?.addEventListener('abort', () => reject(signal.reason), { once: true });
    });
  }
  function answer<T>(queue: Pending<T>[], outcome: T | Error) {
    const next = queue.shift();
    if (!next) throw new Error('no call is waiting for an answer');
    if (outcome instanceof Error) next.reject(outcome);
    else next.resolve(outcome);
  }

  return {
    signIns,
    signIn: (options) => {
      signIns.push(options);
      return wait(queues.signIn, options.signal);
    },
    status: (signal) => wait(queues.status, signal),
    signOut: () => wait(queues.signOut),
    answerSignIn: (outcome) => answer(queues.signIn, outcome),
    answerStatus: (outcome) => answer(queues.status, outcome),
    answerSignOut: (outcome) => answer<void>(queues.signOut, outcome),
    pending: () => ({ signIn: queues.signIn.length, status: queues.status.length, signOut: queues.signOut.length }),
  };
}

export const ANA: AuthStatus = {
  signed_in: true,
  user: { user_id: 'u-17', email: 'ana@example.com', display_name: 'Ana Ruiz', roles: ['developer', 'admin'] },
};
export const NOBODY: AuthStatus = { signed_in: false, user: null };
