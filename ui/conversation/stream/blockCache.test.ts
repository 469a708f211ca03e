import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatBlock } from '../types';
import { frameBlockCache, HIDDEN_WRITE_DELAY_MS, immediateBlockCache, loadBlocks, persistableBlocks } from './blockCache';

afterEach(() => localStorage.clear());

const list: ChatBlock[] = [
  { kind: 'user', id: 'u1', text: 'hi' },
  { kind: 'phase-approval', id: 'q1', interrupt: { kind: 'question', question: 'Who?' } },
  { kind: 'phase-approval', id: 'q2', interrupt: { kind: 'question' }, verdict: { kind: 'answered', answer: 'Me' } },
  { kind: 'phase-approval', id: 'ap-1', interrupt: { kind: 'approval', approval_id: 'ap-1' } },
];

describe('block cache', () => {
  it('leaves out only undecided approvals without a request id', () => {
    expect(persistableBlocks(list).map((block) => block.id)).toEqual(['u1', 'q2', 'ap-1']);
  });

  it('keeps the last lines of a long log, so that a 100,000-line build still saves and later saves too', () => {
    const log = Array.from({ length: 100_000 }, (_, i) => `[${i + 1}/100000] compiling src/module_${i + 1}.c with -O2 -Wall`);
    const cache = immediateBlockCache();
    cache.save('t1', [
      { kind: 'user', id: 'u1', text: 'build it' },
      { kind: 'shell', id: 's1', phase: 'done', proposedCommand: 'make', logLines: log },
      { kind: 'tool', id: 'r1', name: 'read_file', status: 'done', logLines: log.slice(0, 501) },
    ]);
    const [, shell, tool] = loadBlocks('t1') ?? [];
    expect(shell?.kind === 'shell' && shell.logLines).toEqual(['… 99,500 earlier lines', ...log.slice(-500)]);
    expect(tool?.kind === 'tool' && tool.logLines).toEqual(['… 1 earlier line', ...log.slice(1, 501)]);
    cache.save('t2', list);
    expect(loadBlocks('t2')).toHaveLength(3);
  });

  it('reads back what it saved; anything but a JSON array counts as missing', () => {
    immediateBlockCache().save('t1', list);
    expect(loadBlocks('t1')?.map((block) => block.id)).toEqual(['u1', 'q2', 'ap-1']);
    for (const raw of ['{"a":1}', 'not json']) {
      localStorage.setItem('kestrova.chat.blocks.t2', raw);
      expect(loadBlocks('t2')).toBeNull();
    }
    expect(loadBlocks('none')).toBeNull();
  });

  it('can write once per frame, the latest list only, and on flush', () => {
    const frames: Array<() => void> = [];
    const cache = frameBlockCache({ requestFrame: (run) => frames.push(run) });
    cache.save('t1', list.slice(0, 1));
    cache.save('t1', list.slice(0, 3));
    expect(loadBlocks('t1')).toBeNull();
    expect(frames).toHaveLength(1);
    frames[0]!();
    expect(loadBlocks('t1')).toHaveLength(2);
    cache.save('t1', list);
    cache.flush();
    expect(loadBlocks('t1')).toHaveLength(3);
  });

  it('waits the least interval after a write, then writes only the latest list', () => {
    vi.useFakeTimers();
    let clock = 0;
    const frames: Array<() => void> = [];
    try {
      const cache = frameBlockCache({ requestFrame: (run) => frames.push(run), minInterval: 400, now: () => clock });
      cache.save('t1', list.slice(0, 1));
      frames.shift()!();
      expect(loadBlocks('t1')).toHaveLength(1);
      clock = 100;
      cache.save('t1', list.slice(0, 2));
      cache.save('t1', list);
      expect(frames).toHaveLength(0);
      vi.advanceTimersByTime(299);
      expect(frames).toHaveLength(0);
      vi.advanceTimersByTime(1);
      frames.shift()!();
      expect(loadBlocks('t1')).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it('still writes while no frames come, as in a hidden window', () => {
    vi.useFakeTimers();
    const frame = vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation(() => 0);
    try {
      const cache = frameBlockCache();
      cache.save('hidden', list);
      expect(loadBlocks('hidden')).toBeNull();
      vi.advanceTimersByTime(HIDDEN_WRITE_DELAY_MS);
      expect(loadBlocks('hidden')).toHaveLength(3);
    } finally {
      frame.mockRestore();
      vi.useRealTimers();
    }
  });
});
