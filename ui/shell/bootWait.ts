// The boot wait: ask the backend for the sign-in status until it answers once.
// Written as a small machine outside React so its timing is testable with fake
// timers; the root drives it through `useBootWait`.

export const BOOT_POLL_MS = 1500;
/** After this long without an answer the splash offers its recovery buttons. */
export const bootStallMs = 45_000;

export type BootWaitPhase = 'waiting' | 'stalled' | 'answered' | 'stopped';

export interface BootWaitOptions<S> {
  /** One status request; `signal` aborts it when the wait is stopped. */
  fetchStatus: (signal: AbortSignal) => Promise<S>;
  /** The first answer; called once, after which the wait is over for good. */
  onAnswer: (status: S) => void;
  onPhase: (phase: BootWaitPhase) => void;
  now?: () => number;
}

export interface BootWait {
  /** Restarts the stall clock and leaves the stalled state; the loop itself keeps running. */
  keepWaiting(): void;
  /** Ends the loop (the page or root is going away); a late answer is dropped. */
  stop(): void;
}

export function startBootWait<S>({ fetchStatus, onAnswer, onPhase, now = Date.now }: BootWaitOptions<S>): BootWait {
  let phase: BootWaitPhase = 'waiting';
  let startedAt = now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const requests = new AbortController();

  const enter = (next: BootWaitPhase) => {
    if (phase === next) return;
    phase = next;
    onPhase(next);
  };
  const over = () => phase === 'answered' || phase === 'stopped';

  const attempt = async () => {
    timer = undefined;
    let status: S;
    try {
      status = await fetchStatus(requests.signal);
    } catch {
      if (over()) return;
      if (now() - startedAt >= bootStallMs) enter('stalled');
      timer = setTimeout(() => void attempt(), BOOT_POLL_MS);
      return;
    }
    if (over()) return;
    enter('answered');
    onAnswer(status);
  };

  void attempt();
  return {
    keepWaiting() {
      if (over()) return;
      startedAt = now();
      enter('waiting');
    },
    stop() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      phase = 'stopped';
      requests.abort();
    },
  };
}
