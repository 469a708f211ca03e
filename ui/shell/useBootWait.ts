import { useCallback, useEffect, useRef, useState } from 'react';
import { startBootWait, type BootWait } from './bootWait';

/**
 * Runs the boot wait for as long as the calling component lives. `onAnswer`
 * gets the first status; `keepWaiting` restarts the stall clock.
 */
export function useBootWait<S>(fetchStatus: (signal: AbortSignal) => Promise<S>, onAnswer: (status: S) => void) {
  const [stalled, setStalled] = useState(false);
  const wait = useRef<BootWait | null>(null);
  const answer = useRef(onAnswer);
  useEffect(() => {
    answer.current = onAnswer;
  });

  useEffect(() => {
    const current = startBootWait({
      fetchStatus,
      onAnswer: (status) => answer.current(status),
      onPhase: (phase) => setStalled(phase === 'stalled'),
    });
    wait.current = current;
    return () => current.stop();
  }, [fetchStatus]);

  const keepWaiting = useCallback(() => wait.current?.keepWaiting(), []);
  return { stalled, keepWaiting };
}
