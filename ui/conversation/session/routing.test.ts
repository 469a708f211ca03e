import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AgentInterrupt } from '../types';
import { FIRST_MESSAGE_KEY, markFirstMessage, routeInput } from './routing';

const captureEvent = vi.hoisted(() => vi.fn());
vi.mock('../../telemetry', async (original) => ({ ...(await original<typeof import('../../telemetry')>()), captureEvent }));

afterEach(() => localStorage.clear());

const shell: AgentInterrupt = { action_request: { action: 'run_shell', args: { command_to_exe: 'ls' } }, tool_call_id: 'c1' };

describe('routing typed input', () => {
  it.each<[string, AgentInterrupt | null, 'ai-agent' | 'terminal', unknown]>([
    ['a question takes it as the answer', { kind: 'question', question: 'Who?' }, 'ai-agent', { kind: 'resume', value: { text: 'me' } }],
    ['an approval takes it as change requests', { kind: 'approval', phase: 'prd' }, 'ai-agent', {
      kind: 'resume',
      value: { approved: false, feedback: 'me' },
    }],
    ['the answer names the interrupt and request it answers', { kind: 'approval', interrupt_id: 'i1', approval_id: 'a1' }, 'ai-agent', {
      kind: 'resume',
      value: { approved: false, feedback: 'me', interrupt_id: 'i1', approval_id: 'a1' },
    }],
    ['a question has no request', { kind: 'question', interrupt_id: 'i2' }, 'ai-agent', { kind: 'resume', value: { text: 'me', interrupt_id: 'i2' } }],
    ['an open question wins over terminal mode', { kind: 'question' }, 'terminal', { kind: 'resume', value: { text: 'me' } }],
    ['a pending shell command does not take text', shell, 'ai-agent', { kind: 'send' }],
    ['terminal mode runs a command', shell, 'terminal', { kind: 'terminal' }],
    ['nothing open: a new message', null, 'ai-agent', { kind: 'send' }],
  ])('%s', (_name, interrupt, mode, expected) => {
    expect(routeInput('me', mode, interrupt)).toEqual(expected);
  });

  it('notes the first message once per installation', () => {
    markFirstMessage('shop', 'hello', new Date('2025-03-01T10:00:00Z'));
    markFirstMessage('blog', 'again');
    expect(localStorage.getItem(FIRST_MESSAGE_KEY)).toBe('2025-03-01T10:00:00.000Z');
    expect(captureEvent.mock.calls).toEqual([['first_message_sent', { slug: 'shop', message_length: 5 }]]);
  });
});
