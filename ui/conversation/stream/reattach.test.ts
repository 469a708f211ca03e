import { describe, expect, it } from 'vitest';
import type { HistoryMessage } from '../../api';
import type { ChatBlock } from '../types';
import { normaliseRunMark } from '../session/runMark';
import { parseFrame } from './parseEventStream';
import { blocksBeforeReply, endedReplyBlocks } from './reattach';
import { applyStreamEvent, EMPTY_CONVERSATION, NEW_STREAM, type ConversationState } from './reducer';

type Event = [string, unknown];

function apply(start: readonly ChatBlock[], events: Event[]): readonly ChatBlock[] {
  let n = 0;
  let state: ConversationState = { ...EMPTY_CONVERSATION, blocks: start };
  let stream = NEW_STREAM;
  for (const [event, data] of events) {
    const step = applyStreamEvent(state, stream, { event, data }, () => `r${++n}`);
    state = step.state;
    stream = step.stream;
  }
  return state.blocks;
}

const earlier: ChatBlock[] = [
  { kind: 'user', id: 'u1', text: 'write the plan' },
  { kind: 'tool', id: 'call_1', name: 'write_file', status: 'done', logLines: [] },
  { kind: 'assistant', id: 'a1', text: 'Done.' },
];
const asked: ChatBlock = { kind: 'user', id: 'u2', text: '/slow 4' };
const reply: Event[] = [
  ['token', { text: 'word1 ' }],
  ['token', { text: 'word2 ' }],
  ['tool_call', { tool: 'read_file', tool_id: 'call_2', args_delta: '{"path":"a"}' }],
  ['tool_result', { tool: 'read_file', tool_id: 'call_2', preview: 'x' }],
  ['token', { text: 'word3 word4' }],
  ['budget', { input_tokens: 3 }],
  ['done', {}],
];
const history: HistoryMessage[] = [
  { role: 'user', id: 'u1', content: 'write the plan' },
  { role: 'assistant', id: 'a1', content: 'Done.' },
  { role: 'user', id: 'u2', content: '/slow 4' },
  { role: 'assistant', id: 'a2', content: 'word1 word2 ' },
];

describe('taking up a reply after a reload', () => {
  const whole = apply([...earlier, asked], reply);

  it.each([2, 3, 5])('cached blocks cut at the mark plus every event again equal the uninterrupted reply (cut after %i events)', (seen) => {
    // The page had shown `seen` events (and cached them) when it reloaded.
    const cached = [...apply([...earlier, asked], reply.slice(0, seen))];
    const before = blocksBeforeReply(cached, { blocksBefore: 4, kind: 'send' }, null, 3);
    expect(apply(before!, reply)).toEqual(whole);
  });

  it('without a usable cache, the history up to `messages_before` stands in for what came before', () => {
    for (const cached of [null, [earlier[0]!]]) {
      const before = blocksBeforeReply(cached, { blocksBefore: 4, kind: 'send' }, history, 3);
      expect(before!.map((block) => block.kind === 'user' || block.kind === 'assistant' ? block.text : block.kind)).toEqual(['write the plan', 'Done.', '/slow 4']);
      expect(apply(before!, reply).slice(3)).toEqual(whole.slice(4));
    }
    expect(blocksBeforeReply(null, null, null, 3)).toBeNull();
  });

  it('a reply that ended meanwhile comes whole from the history after its message', () => {
    const cached = [...apply([...earlier, asked], reply.slice(0, 1))];
    const saved = [...history.slice(0, 3), { role: 'assistant', id: 'a2', content: 'word1 word2 word3 word4' }];
    const ended = endedReplyBlocks(cached, { blocksBefore: 4, kind: 'send' }, saved)!;
    expect(ended.slice(0, 4)).toEqual([...earlier, asked]);
    expect(ended.slice(4)).toEqual([{ kind: 'assistant', id: 'a2', text: 'word1 word2 word3 word4' }]);
    // A decision's reply cannot be told apart from the one before it; nor can a cache cut short.
    expect(endedReplyBlocks(cached, { blocksBefore: 4, kind: 'resume' }, saved)).toBeNull();
    expect(endedReplyBlocks(cached.slice(0, 2), { blocksBefore: 4, kind: 'send' }, saved)).toBeNull();
    expect(endedReplyBlocks(cached, { blocksBefore: 4, kind: 'send' }, [])).toBeNull();
  });

  it.each<[unknown, ReturnType<typeof normaliseRunMark>]>([
    [{ blocksBefore: 3, kind: 'send' }, { blocksBefore: 3, kind: 'send' }],
    [{ blocksBefore: 0, kind: 'resume' }, { blocksBefore: 0, kind: 'resume' }],
    [{ blocksBefore: -1, kind: 'send' }, null],
    [{ blocksBefore: 1.5, kind: 'send' }, null],
    [{ blocksBefore: 2, kind: 'other' }, null],
    ['2', null],
    [null, null],
  ])('a stored mark %j reads as %j', (stored, expected) => {
    expect(normaliseRunMark(stored)).toEqual(expected);
  });

  it.each<[string, number | undefined]>([
    ['id: 7\nevent: token\ndata: {}', 7],
    ['event: token\ndata: {}\nid: 12', 12],
    ['event: token\ndata: {}', undefined],
    ['id: x1\nevent: token\ndata: {}', undefined],
  ])('the frame %j carries the id %s', (frame, id) => {
    expect(parseFrame(frame)).toEqual(id === undefined ? { event: 'token', data: {} } : { event: 'token', data: {}, id });
  });
});
