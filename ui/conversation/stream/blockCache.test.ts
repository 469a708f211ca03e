import { afterEach, describe, expect, it } from 'vitest';
import type { ChatBlock } from '../types';
import { frameBlockCache, immediateBlockCache, loadBlocks, persistableBlocks } from './blockCache';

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
    const cache = frameBlockCache((run) => frames.push(run));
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
});
