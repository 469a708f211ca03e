// The signed-in session as the root holds it: the backend's sign-in status
// (null until it first answered), the stored account summary, the first-run
// record and the boot wait, with the commands that change them.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  completeSignIn,
  readAccountSummary,
  runSignedInStartup,
  writeAccountSummary,
  type AuthClient,
  type AuthStatus,
} from '../account';
import { relaunchApp } from '../shared';
import { readFirstRun } from './firstRun';
import { useBootWait } from './useBootWait';

export function useAppSession(auth: Pick<AuthClient, 'status'>, onKeepWaiting: () => void) {
  const [status, setStatus] = useState<AuthStatus | null>(null);
  const [account, setAccount] = useState(() => readAccountSummary());
  const [firstRun, setFirstRun] = useState(readFirstRun);

  // Reads started here (settings provider, preferences) end with the root.
  const lifetime = useRef<AbortController | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    lifetime.current = controller;
    return () => controller.abort();
  }, []);
  const signal = () => lifetime.current?.signal;

  const fetchStatus = useCallback((abort: AbortSignal) => auth.status(abort), [auth]);
  const onBootAnswer = useCallback((answer: AuthStatus) => {
    setStatus(answer);
    setAccount(writeAccountSummary(answer));
    if (answer.signed_in) {
      runSignedInStartup({ signal: signal() }).catch(() => {});
    }
  }, []);
  const { stalled, keepWaiting: restartStallClock } = useBootWait(fetchStatus, onBootAnswer);

  const keepWaiting = useCallback(() => {
    restartStallClock();
    onKeepWaiting();
  }, [restartStallClock, onKeepWaiting]);
  const restart = useCallback(() => {
    relaunchApp().catch(keepWaiting);
  }, [keepWaiting]);

  const rereadFirstRun = useCallback(() => setFirstRun(readFirstRun()), []);

  const signedIn = useCallback((answer: AuthStatus) => {
    const { summary, provider } = completeSignIn(answer, signal());
    setStatus(answer);
    setAccount(summary);
    void provider.catch(() => {});
  }, []);

  const signedOut = useCallback(() => {
    // The stored summary stays as it is until the next start; a failed read keeps the current status.
    auth.status().then(setStatus, () => {});
  }, [auth]);

  const userRoles = useMemo(() => status?.user?.roles ?? [], [status]);

  return { status, account, firstRun, userRoles, stalled, keepWaiting, restart, rereadFirstRun, signedIn, signedOut };
}

export type AppSession = ReturnType<typeof useAppSession>;
