import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BOOT_POLL_MS, bootStallMs, startBootWait, type BootWaitPhase } from './bootWait';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function wait(fetchStatus: (signal: AbortSignal) => Promise<string>) {
  const phases: BootWaitPhase[] = [];
  const answers: string[] = [];
  const boot = startBootWait({
    fetchStatus,
    onAnswer: (s) => answers.push(s),
    onPhase: (p) => phases.push(p),
    now: () => Date.now(),
  });
  return { boot, phases, answers, last: () => phases.at(-1) ?? 'waiting' };
}

const down = () => Promise.reject(new TypeError('Failed to fetch'));

describe('boot wait', () => {
  it('asks every 1500 ms and stalls once 45 s have passed without an answer', async () => {
    const fetchStatus = vi.fn(down);
    const { last } = wait(fetchStatus);
    await vi.advanceTimersByTimeAsync(bootStallMs - 1);
    expect(last()).toBe('waiting');
    expect(fetchStatus).toHaveBeenCalledTimes(Math.floor((bootStallMs - 1) / BOOT_POLL_MS) + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toBe('stalled');
  });

  it('Keep waiting clears the stall, which returns 45 s after the press', async () => {
    const fetchStatus = vi.fn(down);
    const { boot, last } = wait(fetchStatus);
    await vi.advanceTimersByTimeAsync(bootStallMs + 700);
    expect(last()).toBe('stalled');
    boot.keepWaiting();
    expect(last()).toBe('waiting');
    const calls = fetchStatus.mock.calls.length;
    await vi.advanceTimersByTimeAsync(bootStallMs - 1);
    expect(last()).toBe('waiting');
    // The loop was not restarted: still one request per 1500 ms.
    expect(fetchStatus.mock.calls.length - calls).toBe(30);
    await vi.advanceTimersByTimeAsync(BOOT_POLL_MS);
    expect(last()).toBe('stalled');
  });

  it('takes the first answer, whatever it says, clears the stall and asks no more', async () => {
    let up = false;
    const fetchStatus = vi.fn(() => (up ? Promise.resolve('signed-out') : down()));
    const { answers, last } = wait(fetchStatus);
    await vi.advanceTimersByTimeAsync(bootStallMs);
    expect(last()).toBe('stalled');
    up = true;
    await vi.advanceTimersByTimeAsync(BOOT_POLL_MS);
    expect(answers).toEqual(['signed-out']);
    expect(last()).toBe('answered');
    const calls = fetchStatus.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10 * BOOT_POLL_MS);
    expect(fetchStatus).toHaveBeenCalledTimes(calls);
  });

  it('aborts the open request, stops asking and drops a late answer once stopped', async () => {
    let answer: (s: string) => void = () => {};
    let signal: AbortSignal | undefined;
    const fetchStatus = vi.fn((abort: AbortSignal) => {
      signal = abort;
      return new Promise<string>((resolve) => (answer = resolve));
    });
    const { boot, answers } = wait(fetchStatus);
    boot.stop();
    expect(signal?.aborted).toBe(true);
    answer('signed-in');
    await vi.advanceTimersByTimeAsync(10 * BOOT_POLL_MS);
    expect(answers).toEqual([]);
    expect(fetchStatus).toHaveBeenCalledTimes(1);
  });
});
